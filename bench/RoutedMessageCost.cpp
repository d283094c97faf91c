// zelkor-routed-cost: what a message to one of our own routed windows costs next to the same
// message to a bare window of the same class, on one thread. Two list views with one checked
// row each; one is routed through the framework's CWnd (as the panel's list is); N check-state
// queries (what the name lists send per row) go to each. Prints
//   "bare: N messages in S seconds: U us each" and "routed: N messages in S seconds: U us each".
//   zelkor-routed-cost [N]      (default 20000)
#include "bench/WinBenchFiles.h"
#include "framework/Window.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>

namespace {

HWND MakeList(HWND parent) {
    HWND list = ::CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 200, 100, parent,
                                  nullptr, nullptr, nullptr);
    if (!list) return nullptr;
    ::SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES);
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 100;
    column.pszText = const_cast<char*>("name");
    ::SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    LVITEMA row{};
    row.mask = LVIF_TEXT;
    row.pszText = const_cast<char*>("row");
    ::SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&row));
    return list;
}

double SecondsFor(HWND list, int count) {
    const double start = bench::Now();
    for (int i = 0; i < count; ++i) ::SendMessageA(list, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK);
    return bench::Now() - start;
}

void Print(const char* kind, int count, double seconds) {
    std::printf("%s: %d messages in %.6f seconds: %.3f us each\n", kind, count, seconds, seconds * 1e6 / count);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: zelkor-routed-cost [N]\n");
        return 2;
    }
    INITCOMMONCONTROLSEX init{sizeof init, ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&init);
    CWnd parent;
    if (!parent.CreateEx(0, nullptr, "routed cost", WS_POPUP, RECT{0, 0, 400, 200}, nullptr, 0)) return 1;
    HWND bare = MakeList(parent);
    CWnd routed;
    if (!bare || !routed.SubclassWindow(MakeList(parent))) return 1;
    SecondsFor(bare, count / 10 + 1);  // the first messages page code in
    SecondsFor(routed, count / 10 + 1);
    Print("bare", count, SecondsFor(bare, count));
    Print("routed", count, SecondsFor(routed, count));
    return 0;
}
