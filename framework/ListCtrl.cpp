/*
 * Works out how wide a column must be for its heading, giving 0 when there is no header or
 * measuring fails.
 */
#include "framework/ListCtrl.h"

#include "framework/Gdi.h"

int CListCtrl::GetHeadingWidth(int column) const {
    HWND header = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
    if (!header) return 0;
    const CString heading = GetColumnHeading(column);
    CClientDC dc(header);
    CSelection font(dc, reinterpret_cast<HGDIOBJ>(::SendMessageA(header, WM_GETFONT, 0, 0)));
    SIZE text{};
    if (!::GetTextExtentPoint32A(dc, heading, heading.GetLength(), &text)) return 0;
    const int margin = static_cast<int>(::SendMessageA(header, HDM_GETBITMAPMARGIN, 0, 0));
    // Text 60 wide with a margin of 6 gives 72.
    return text.cx + 2 * margin;
}
