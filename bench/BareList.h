// CBareList: the panel's list without the panel. A report-view list with the panel's styles,
// columns and check boxes, in a plain window of its own; it is filled with the rows the panel
// shows for a folder of files (redraw off while filling), read back (every name and check)
// and emptied with LVM_DELETEALLITEMS, each step timed. The benchmark's list twin runs it.
#pragma once

#include <windows.h>

#include <string>

namespace bench {

class CBareList {
public:
    CBareList();
    ~CBareList();
    CBareList(const CBareList&) = delete;
    CBareList& operator=(const CBareList&) = delete;

    bool IsReady() const { return m_list != nullptr; }
    int Count() const;
    // Rows 1..rows named FOLDER\f<i>.txt, checked and waiting; seconds taken.
    double Fill(const std::string& folder, int rows);
    // Every name and check; seconds taken. bytes and checked sum up what was read.
    double ReadBack(long long* bytes, int* checked) const;
    double DeleteAll();

private:
    HWND m_host = nullptr;
    HWND m_list = nullptr;
};

}  // namespace bench
