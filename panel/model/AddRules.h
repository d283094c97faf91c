// CAddRules: which files the user may add to the list, as a model. The extension filter (the
// dialog's filter list too), the size limits, the depth of a folder walk and the duplicate
// test; it reads the host's settings and the list. Portable C++.
#pragma once

#include "panel/model/UploadList.h"
#include "panel/model/UploadSettings.h"

#include <cstdint>
#include <string>

// What becomes of a file the user chose or a folder walk found, once it is no duplicate.
enum class AddVerdict {
    Add,         // a new row
    TooLarge,    // warned about: over the file limit, or 2 GiB and more
    ZeroSize,    // warned about
    NotInFilter  // silently left out (also every file while the filter is empty)
};

class CAddRules {
public:
    CAddRules(const CUploadSettings& settings, CUploadList& list) : m_settings(settings), m_list(list) {}

    // The user is about to choose: a courseware package is one folder, chosen anew, so in
    // courseware mode the list (and its master file) goes.
    void BeforeChoosing();
    // The file dialog's filter for the extension list in file mode: "files (*.txt)|*.txt|...|",
    // or empty for none (the dialog then shows every file; the folder picker has no filter).
    std::string DialogFilter() const;

    // A folder the user chose: its sub-folders are walked as deep as the series allows.
    void BeginFolder(const char* folder) { m_baseDepth = CountBackslashes(folder); }
    bool WithinDepth(const char* folder) const;

    // The duplicate test comes first (warned about: an eligible waiting or failed item has the
    // name): it needs no size, so it is made before the file system is asked for one.
    bool IsDuplicate(const char* path, int nRelStart) const;
    // The size and filter rules for a file of sizeHigh:sizeLow bytes.
    AddVerdict JudgeSized(const char* path, std::uint32_t sizeHigh, std::uint32_t sizeLow) const;

    // The space warning after an addition: the list has reached the total limit.
    bool OverTotal() const { return m_list.Bytes() / 1024 / 1024 >= m_settings.limitSizeForTotal; }

    static int CountBackslashes(const char* path);

private:
    bool InFilter(const char* path) const;

    const CUploadSettings& m_settings;
    CUploadList& m_list;
    int m_baseDepth = 0;
};
