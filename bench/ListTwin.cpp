// zelkor-list-twin: the panel's list without the panel, the benchmark's twin for it. A bare
// report-view list with the panel's styles, columns, texts and check boxes, filled with the
// rows the panel shows for a folder of N files (redraw off while filling), read back (every
// name and check), then emptied with LVM_DELETEALLITEMS; each step timed.
//   zelkor-list-twin FOLDER N
#include "bench/WinBenchFiles.h"
#include "panel/PanelTexts.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace panel_text;

namespace {

LRESULT SendList(HWND list, UINT msg, WPARAM wParam, const void* lParam) {
    return ::SendMessageA(list, msg, wParam, reinterpret_cast<LPARAM>(lParam));
}

void AddColumns(HWND list) {
    const char* headings[4] = {kHeadSerial, kHeadName, kHeadSize, kHeadStatus};
    for (int column = 0; column < 4; ++column) {
        LVCOLUMNA col{};
        col.mask = LVCF_TEXT | LVCF_FMT | LVCF_SUBITEM | LVCF_WIDTH;
        col.fmt = LVCFMT_LEFT;
        col.cx = 100;
        col.pszText = const_cast<char*>(headings[column]);
        col.iSubItem = column;
        SendList(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(column), &col);
    }
}

void SetText(HWND list, int row, int column, const char* text) {
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text);
    SendList(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), &item);
}

void Fill(HWND list, const std::string& folder, int rows) {
    ::SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    for (int row = 0; row < rows; ++row) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "%d", row + 1);
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = row;
        item.pszText = serial;
        item.lParam = row;
        SendList(list, LVM_INSERTITEMA, 0, &item);
        SetText(list, row, 1, (folder + "\\f" + std::to_string(row) + ".txt").c_str());
        SetText(list, row, 2, "1 KB");
        SetText(list, row, 3, kStatusWaiting);
        LVITEMA check{};
        check.stateMask = LVIS_STATEIMAGEMASK;
        check.state = INDEXTOSTATEIMAGEMASK(2);
        SendList(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), &check);
    }
    ::SendMessageA(list, WM_SETREDRAW, TRUE, 0);
}

// Every name and check; returns the bytes of the names and the checked count as a check sum.
long long ReadBack(HWND list, int rows, int* checked) {
    long long bytes = 0;
    *checked = 0;
    char text[300];
    for (int row = 0; row < rows; ++row) {
        LVITEMA item{};
        item.iSubItem = 1;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        bytes += SendList(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), &item);
        const UINT state = static_cast<UINT>(::SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row),
                                                            LVIS_STATEIMAGEMASK));
        if ((state >> 12) == 2) ++*checked;
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::atoi(argv[2]) <= 0) {
        std::fprintf(stderr, "usage: zelkor-list-twin FOLDER N\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int rows = std::atoi(argv[2]);
    INITCOMMONCONTROLSEX init{sizeof init, ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&init);
    HWND host = ::CreateWindowExA(0, "STATIC", "list twin", WS_POPUP | WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr,
                                  nullptr, nullptr);
    HWND list = ::CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT,
                                  8, 70, 460, 200, host, nullptr, nullptr, nullptr);
    if (!host || !list) return 1;
    ::SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    AddColumns(list);

    double start = bench::Now();
    Fill(list, folder, rows);
    std::printf("filled %d rows in %.3f s\n", static_cast<int>(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)),
                bench::Now() - start);
    start = bench::Now();
    int checked = 0;
    const long long bytes = ReadBack(list, rows, &checked);
    std::printf("read back %lld bytes of names and %d checks in %.3f s\n", bytes, checked, bench::Now() - start);
    start = bench::Now();
    ::SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    std::printf("LVM_DELETEALLITEMS: %d rows left in %.3f s\n",
                static_cast<int>(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)), bench::Now() - start);
    ::DestroyWindow(host);
    return 0;
}
