/*
 * Builds a report list view inside a popup host and measures bulk work on it. The constructor
 * stops at the first window that fails, leaving m_list null, so IsReady belongs before the timed
 * calls. Those calls send synchronous messages, so the seconds they return include the list's own
 * handling. The check state that Fill sets is what ReadBack counts.
 */
#include "bench/BareList.h"

#include "bench/WinBenchFiles.h"
#include "panel/PanelTexts.h"

#include <commctrl.h>

#include <cstdio>

using namespace panel_text;

namespace bench {

namespace {

LRESULT SendList(HWND list, UINT msg, WPARAM wParam, const void* lParam) {
    return ::SendMessageA(list, msg, wParam, reinterpret_cast<LPARAM>(lParam));
}

void SetText(HWND list, int row, int column, const char* text) {
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text);
    SendList(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), &item);
}

}  // namespace

CBareList::CBareList() {
    INITCOMMONCONTROLSEX init{sizeof init, ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&init);
    m_host = ::CreateWindowExA(0, "STATIC", "bare list", WS_POPUP | WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr,
                               nullptr, nullptr);
    if (!m_host) return;
    m_list = ::CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT, 8,
                               70, 460, 200, m_host, nullptr, nullptr, nullptr);
    if (!m_list) return;
    ::SendMessageA(m_list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                   LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    const char* headings[4] = {kHeadSerial, kHeadName, kHeadSize, kHeadStatus};
    for (int column = 0; column < 4; ++column) {
        LVCOLUMNA col{};
        col.mask = LVCF_TEXT | LVCF_FMT | LVCF_SUBITEM | LVCF_WIDTH;
        col.fmt = LVCFMT_LEFT;
        col.cx = 100;
        col.pszText = const_cast<char*>(headings[column]);
        col.iSubItem = column;
        SendList(m_list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(column), &col);
    }
}

CBareList::~CBareList() {
    // Destroying the host also destroys its child list, so m_list needs no call of its own.
    if (m_host) ::DestroyWindow(m_host);
}

int CBareList::Count() const { return static_cast<int>(::SendMessageA(m_list, LVM_GETITEMCOUNT, 0, 0)); }

double CBareList::Fill(const std::string& folder, int rows) {
    const double start = Now();
    ::SendMessageA(m_list, WM_SETREDRAW, FALSE, 0);
    for (int row = 0; row < rows; ++row) {
        char serial[16];
        // Serials count from one and rows from zero, so row 0 shows "1".
        std::snprintf(serial, sizeof serial, "%d", row + 1);
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = row;
        item.pszText = serial;
        item.lParam = row;
        SendList(m_list, LVM_INSERTITEMA, 0, &item);
        // The temporary string lives until the end of this statement, and the send returns only
        // after the list has handled the text.
        SetText(m_list, row, 1, (folder + "\\f" + std::to_string(row) + ".txt").c_str());
        SetText(m_list, row, 2, "1 KB");
        SetText(m_list, row, 3, kStatusWaiting);
        LVITEMA check{};
        check.stateMask = LVIS_STATEIMAGEMASK;
        // A check box is a state image: 1 is unchecked, 2 is checked. The macro shifts the index
        // left by 12 bits, giving 0x2000. It is set after insertion because the list gives a new
        // item the unchecked image.
        check.state = INDEXTOSTATEIMAGEMASK(2);
        SendList(m_list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), &check);
    }
    ::SendMessageA(m_list, WM_SETREDRAW, TRUE, 0);
    return Now() - start;
}

double CBareList::ReadBack(long long* bytes, int* checked) const {
    const double start = Now();
    *bytes = 0;
    *checked = 0;
    char text[300];
    const int rows = Count();
    for (int row = 0; row < rows; ++row) {
        LVITEMA item{};
        item.iSubItem = 1;
        item.pszText = text;
        // The size includes the NUL, so at most 299 characters of a name are read and added to
        // bytes.
        item.cchTextMax = sizeof text;
        *bytes += SendList(m_list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), &item);
        const UINT state = static_cast<UINT>(
            ::SendMessageA(m_list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK));
        // Reverses the shift made in Fill: 0x2000 >> 12 is 2, a checked row.
        if ((state >> 12) == 2) ++*checked;
    }
    return Now() - start;
}

double CBareList::DeleteAll() {
    const double start = Now();
    ::SendMessageA(m_list, LVM_DELETEALLITEMS, 0, 0);
    return Now() - start;
}

}  // namespace bench
