// CUploadRun: an upload run over the list, as a model. Whether a run goes on and whether it
// is a re-upload; which statuses it sends and which items it has handed out (each at most
// once a run, so a file that fails again cannot be handed out for ever); which item a worker
// answer is about; the counters the status line shows and the bytes the total bar follows;
// why each file that was not stored ended so.
// Portable C++: the panel drives it from the worker's notifications, the native tests directly.
#pragma once

#include "engine/UploadFailure.h"
#include "panel/model/UploadList.h"

#include <map>
#include <unordered_map>
#include <unordered_set>

class CUploadRun final : private IRowRemovalListener {
public:
    explicit CUploadRun(CUploadList& list);
    ~CUploadRun();
    CUploadRun(const CUploadRun&) = delete;
    CUploadRun& operator=(const CUploadRun&) = delete;

    bool IsRunning() const { return m_running; }
    // Counts the runs begun, so that a caller can tell whether a host's handler began one.
    unsigned RunNumber() const { return m_runNumber; }
    bool IsReUpload() const { return m_reUpload; }
    int Mask() const { return m_mask; }  // the statuses the run sends

    // ---- counters ----
    int Started() const { return m_started; }
    int Succeeded() const { return m_succeeded; }
    int Failed() const { return m_failed; }
    int Total() const { return m_total; }
    long long RunBytes() const { return m_runBytes; }
    long long SentBytes() const { return m_sentBytes; }

    // ---- starting, stopping, repeating ----
    // Counts what a new run would send (failed eligible items in a re-upload, else waiting
    // ones). None: false and nothing changes. Else the counters start from zero.
    bool Prepare();
    // The worker did (true) or did not start the prepared run.
    void Began(bool workerStarted);
    void Stop();  // the host's stop: counters and the re-upload state go
    // The panel's window goes: no run, and no answer of a late worker finds an item.
    void Abandon();
    enum class ReUploadStep {
        AlreadyOn,      // a re-upload goes on already: nothing to do
        NothingFailed,  // no eligible failed item: refused
        Joined,         // an ordinary run takes the failed items in as well
        StartRun,       // no run: the caller starts one, which now is a re-upload
    };
    ReUploadStep ReUpload();
    void SetReUpload(bool reUpload) { m_reUpload = reUpload; }
    // A type change outside a run clears the counters; in a run only files and folder may
    // change into each other (the counters describe the run and stay).
    bool MayChangeType(int from, int to) const;
    void TypeChanged();

    // ---- the worker's questions and reports ----
    static constexpr int kRefused = -2;  // no buffer, or no run
    // Hands out the next item into buffer: its row, -1 (and nIndex -1) when none is left.
    int HandOut(UploadItem* buffer);
    void BlockSent(long bytes) { m_sentBytes += bytes; }
    // Percent of the run's bytes sent, or -1 when the run has none.
    int SentPercent() const;
    // The row of the file the worker reports on (its status and text set), or -1 when the
    // item has gone and the report is dropped.
    int FileResult(long index, bool succeeded);
    // The worker stopped in a file: the item still being sent goes back.
    void Interrupted();
    // The worker skipped a file (the user's answer to the replace question).
    int Skipped(long index);
    // The worker ended its run. False when the run had been stopped: the host hears nothing.
    bool Finished();
    // The worker could not connect (at the run's start, or again after a failure closed the
    // connection) and ended its run: the item it had been handed was not sent and goes back
    // as a stop leaves it, and the run did not succeed. EndedUnconnected then ends the run,
    // false when the host had stopped it meanwhile.
    void ConnectFailed();
    bool EndedUnconnected();

    // ---- why files were not stored ----
    // The worker's reason for the file whose failure report comes next; FileResult keeps it
    // (a failure without one is the control's own).
    void NoteNextFailure(long index, const UploadFailureCause& cause);
    // The reason noted for item, or otherwise when the note is about another (or none).
    UploadFailureCause NextFailureOf(const UploadItem* item, const UploadFailureCause& otherwise) const;
    // Keeps the reason of an item whose try ended without its file stored (skipped, stopped).
    void RecordFailure(const UploadItem* item, const UploadFailureCause& cause);
    // The reason kept for an item, or UPFAIL_NONE; a new try of the item forgets it.
    UploadFailureCause FailureOf(const UploadItem* item) const;
    // The reason of the row of that item name (compared as the duplicate rule compares).
    UploadFailureCause FailureOfName(const char* itemName) const;

    // The item a worker answer is about, or null; reUpload: whether a re-upload handed it out.
    const UploadItem* ItemOfAnswer(long index, bool* reUpload) const;
    const UploadItem* Current() const { return m_current; }  // handed out last (null once removed)

private:
    void OnRowRemoving(const UploadItem* item) override;
    void OnAllRowsRemoving() override;
    void ClearCounters() { m_started = m_succeeded = m_failed = m_total = 0; }
    bool End();  // no run any more; false when it had been stopped

    CUploadList& m_list;
    bool m_running = false;
    unsigned m_runNumber = 0;
    bool m_reUpload = false;
    int m_mask = ITEM_WAITING;
    int m_cursor = 0;  // the row the search for the next item starts from
    int m_started = 0;
    int m_succeeded = 0;
    int m_failed = 0;
    int m_total = 0;
    long long m_runBytes = 0;
    long long m_sentBytes = 0;
    // Items handed to the worker, by the nIndex the worker was given; a removed item stays
    // as null so that a late answer about it is dropped.
    struct IssuedItem {
        const UploadItem* item;
        bool reUpload;  // handed out by a re-upload run
    };
    std::map<int, IssuedItem> m_issued;
    std::unordered_map<const UploadItem*, int> m_issuedKey;  // the reverse of m_issued
    const UploadItem* m_current = nullptr;
    std::unordered_set<const UploadItem*> m_handedOut;  // in this run
    // The reason of each row whose last try ended without its file stored.
    std::unordered_map<const UploadItem*, UploadFailureCause> m_failures;
    // The worker's reason for the file whose failure report comes next.
    const UploadItem* m_failureItem = nullptr;
    UploadFailureCause m_nextFailure;
};
