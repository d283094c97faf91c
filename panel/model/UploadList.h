// CUploadList: the panel's upload list as a model. One UploadItem per row with its check box
// and the text its status column shows; the upload type, on which eligibility and counting
// depend; the space total, the duplicate index, the check-box rule, the courseware master
// file and the name lists. Portable C++: the panel shows it, the native tests drive it.
#pragma once

#include "engine/UploadRecords.h"

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The text a row's status column shows.
enum class RowText { Waiting, Uploading, Succeeded, Failed, Cancelled };

// Where the list's changes are drawn (the panel's list control; nothing in a native test).
class IUploadListView {
public:
    // A new last row; false when it cannot be shown (no memory): the row is then not added.
    virtual bool ShowNewRow(int row, const UploadItem& item, bool checked) = 0;
    virtual void ShowRowRemoved(int row) = 0;
    virtual void ShowAllRowsRemoved() = 0;
    virtual void ShowCheck(int row, bool checked) = 0;  // a change of the list's own
    virtual void ShowRowText(int row, RowText text) = 0;

protected:
    ~IUploadListView() = default;
};

// Told before rows' records go, so that nothing keeps their addresses.
class IRowRemovalListener {
public:
    virtual void OnRowRemoving(const UploadItem* item) = 0;
    virtual void OnAllRowsRemoving() = 0;

protected:
    ~IRowRemovalListener() = default;
};

class CUploadList {
public:
    CUploadList() = default;
    CUploadList(const CUploadList&) = delete;
    CUploadList& operator=(const CUploadList&) = delete;

    void SetView(IUploadListView* view) { m_view = view; }
    void SetRemovalListener(IRowRemovalListener* listener) { m_removal = listener; }

    // ---- the upload type (read by the notification thread too) ----
    int Type() const { return m_type; }
    void SetType(int type);
    // A change of type into or out of courseware starts an empty list (true: the rows went);
    // files and folder keep theirs. Made before the new type is shown, then SetType.
    bool ClearForType(int type);

    // ---- rows ----
    int Count() const { return static_cast<int>(m_rows.size()); }
    const UploadItem* Item(int row) const;  // null outside 0..count-1
    bool Checked(int row) const { return m_rows[row].checked; }
    RowText Text(int row) const { return m_rows[row].text; }
    int RowOf(const UploadItem* item) const;  // -1 when the item has gone
    // Whether a row takes part in a run, in the name lists and in the duplicate test.
    bool IsEligible(int row) const { return IsEligibleItem(m_type, m_rows[row].checked); }
    // A waiting row at the end, checked unless in courseware mode. False: not shown, not added.
    bool Append(const char* path, int nRelStart, long size);
    void Remove(int row);
    void RemoveAll();
    void Renumber();  // each item's nIndex is its row again, after removals
    void SetStatus(int row, int status);
    void SetText(int row, RowText text);
    void SetCheck(int row, bool checked);  // a change of the panel's own, not the user's
    bool IsSending(int row) const { return m_rows[row].item->nStatus == ITEM_UPLOADING; }
    bool AnySending() const;  // a row's file is being sent
    // The user (a click, a key or any program's list message) changed a box: the one
    // check-box rule. True when that took the file being sent out: the worker must stop.
    bool OnUserCheck(int row, bool checked);

    // ---- the space total ----
    // Always the sizes of the rows for which CountsAgainstSpace holds.
    long long Bytes() const { return m_bytes; }
    // In courseware mode every row counts (the box marks the master file); otherwise a row
    // counts while it is checked, and a sent file stays counted until its row goes.
    static bool CountsAgainstSpace(int uploadType, int status, bool checked);

    // ---- the duplicate index: folded names of eligible waiting or failed items ----
    bool IsDuplicate(const char* itemName);
    static std::string FoldName(const char* name);

    // ---- the courseware master file ----
    const std::string& MasterName() const { return m_master; }
    void ClearMaster() { m_master.clear(); }

    // ---- what the host reads ----
    // Names of eligible items whose status shares a bit with mask, each once, in row order,
    // joined by '|'.
    std::string Names(long mask) const;
    bool AnyEligibleFailed() const;
    // The last run's outcome, until a row is added (read by the notification thread too).
    bool RunSucceeded() const { return m_runSucceeded; }
    void SetRunSucceeded(bool succeeded) { m_runSucceeded = succeeded; }

private:
    struct Row {
        std::unique_ptr<UploadItem> item;
        bool checked;
        RowText text;
    };
    bool CountsAgainstSpace(int row) const;
    void Recount(int row, bool countedBefore);
    void CheckRule(int row, bool wasChecked, bool* stopSending);
    void InvalidateNameIndex() { m_nameIndexValid = false; }
    void RebuildNameIndex();

    IUploadListView* m_view = nullptr;
    IRowRemovalListener* m_removal = nullptr;
    std::atomic<int> m_type{UPTYPE_FILES};
    std::vector<Row> m_rows;
    long long m_bytes = 0;
    std::unordered_map<std::string, int> m_nameIndex;
    bool m_nameIndexValid = false;
    std::string m_master;
    std::atomic<bool> m_runSucceeded{false};
};
