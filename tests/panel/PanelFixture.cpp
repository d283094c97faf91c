#include "PanelFixture.h"

#include <cstdio>

bool TestHost::Create(int width, int height) {
    return CreateEx(0, nullptr, "panel host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, RECT{0, 0, width, height},
                    nullptr, 0);
}

LRESULT TestHost::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_HOST_NOTIFY) {
        HostNotifyRecordPtr record = TakeHostNotifyRecord(lParam);
        if (!record) return 0;
        HostEvent event{record->nKind, record->lValue, {}, ::GetCurrentThreadId()};
        if (record->nKind == HNK_FILERESULT) {
            // For this kind lValue carries the address of a FileResultRecord, so status and name
            // are copied out while the record is still held.
            const auto* result = reinterpret_cast<const FileResultRecord*>(static_cast<intptr_t>(record->lValue));
            event.value = result->lStatus;
            event.name = result->szItemName;
        }
        // The event has its own copies by now, so the record can go before onEvent runs test code.
        record.reset();
        events.push_back(event);
        if (onEvent) onEvent(events.back());
        return 0;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
}

void PanelTest::SetUp() {
    ASSERT_TRUE(host.Create(500, 400));
    panel = new CUploadDlg;
    panel->SetBackColorSource(&host);
    ASSERT_TRUE(panel->Create(host.m_hWnd));
}

void PanelTest::TearDown() {
    // If the host could not be created, SetUp returned before making a panel. Otherwise the
    // panel's window goes before its object, and before the host, whose destruction would take its
    // child windows along.
    if (panel) {
        if (panel->m_hWnd) ::DestroyWindow(panel->m_hWnd);
        delete panel;
        panel = nullptr;
    }
    host.DestroyWindow();
    Pump(0);
}

void PanelTest::ChooseInBox(const std::string& text) { ChooseInPathBox(*panel, text); }

FileEditNotify PanelTest::BeforeBrowse() {
    FileEditNotify notify{};
    notify.hdr.hwndFrom = panel->m_editPath.m_hWnd;
    notify.hdr.idFrom = 201;
    notify.hdr.code = FEN_BEFOREBROWSE;
    notify.pCtrl = &panel->m_editPath;
    ::SendMessageA(panel->m_hWnd, WM_NOTIFY, 201, reinterpret_cast<LPARAM>(&notify));
    return notify;
}

void PanelTest::ClickType(int id) { ::SendMessageA(::GetDlgItem(panel->m_hWnd, id), BM_CLICK, 0, 0); }

void PanelTest::ClickCheckBox(int row) {
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(PressCheckBox(row)) << "no check box found in row " << row;
    Pump(0);
}

bool PanelTest::PressCheckBox(int row) {
    HWND list = List();
    ::SendMessageA(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);  // scrolled to, as a person would
    RECT bounds{};
    // LVM_GETITEMRECT reads left as the choice of rectangle before overwriting it with the result.
    bounds.left = LVIR_BOUNDS;
    if (!::SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds)))
        return false;
    const int y = (bounds.top + bounds.bottom) / 2;
    for (int x = bounds.left; x < bounds.left + 40; ++x) {
        LVHITTESTINFO info{};
        info.pt = {x, y};
        int hit = static_cast<int>(::SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
        // LVHT_ONITEM combines icon (2), label (4) and state icon (8), so a label hit leaves 4 and
        // only the check box leaves exactly 8.
        if (hit == row && (info.flags & LVHT_ONITEM) == LVHT_ONITEMSTATEICON) {
            // The button-up waits in the queue, so the list's drag detection ends at once.
            ::PostMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
            ::SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
            return true;
        }
    }
    return false;
}

void PanelTest::PressSpace(int row) {
    HWND list = List();
    LVITEMA focus{};
    focus.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    focus.state = LVIS_FOCUSED | LVIS_SELECTED;
    ::SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&focus));
    ::SetFocus(list);
    // A key message holds the scan code from bit 16 and the repeat count, 1, in the low bits; the
    // key-up also sets bits 30 and 31.
    const LPARAM scan = static_cast<LPARAM>(::MapVirtualKeyA(VK_SPACE, 0)) << 16;
    ::PostMessageA(list, WM_KEYDOWN, VK_SPACE, scan | 1);
    ::PostMessageA(list, WM_KEYUP, VK_SPACE, scan | 1 | (3u << 30));
    Pump(0);
}

void PanelTest::SetCheckByMessage(int row, bool checked) {
    LVITEMA state{};
    state.stateMask = LVIS_STATEIMAGEMASK;
    state.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    ::SendMessageA(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

long long PanelTest::CountedBytes() const {
    long long bytes = 0;
    for (int row = 0; row < panel->GetItemCount(); ++row) {
        const UploadItem* item = panel->GetItem(row);
        // Outside courseware mode, an unchecked waiting row of 10 bytes adds nothing, while a sent
        // row of 20 counts even when unchecked.
        if (panel->GetUploadType() == UPTYPE_COURSEWARE || Checked(row) || item->nStatus == ITEM_SUCCEEDED)
            bytes += item->nSize;
    }
    return bytes;
}

bool PanelTest::Checked(int row) const {
    UINT state = static_cast<UINT>(::SendMessageA(List(), LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK));
    // The state image index starts at bit 12: 0x2000 gives 2, checked, and 0x1000 gives 1,
    // unchecked.
    return (state >> 12) == 2;
}

CString PanelTest::CellText(int row, int column) const {
    char text[300] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    // Text beyond 299 characters is cut to leave room for the terminating null.
    item.cchTextMax = sizeof text;
    ::SendMessageA(List(), LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return CString(text);
}

CString PanelTest::StatusText(int row) const { return CellText(row, 3); }

void PanelTest::AcceptEverything() { panel->SetFilterFileName(".*"); }
