/*
 * Creates the tooltip window and registers rectangular tools with it by message.
 */
#include "framework/ToolTip.h"

namespace {
// The tool record every comctl32 version understands.
TTTOOLINFOA MakeToolInfo(HWND window, UINT id) {
    TTTOOLINFOA info{};
    info.cbSize = TTTOOLINFOA_V2_SIZE;
    info.hwnd = window;
    info.uId = id;
    return info;
}
}  // namespace

bool CToolTipCtrl::Create(HWND owner, DWORD style) {
    // The tooltip class must be registered before CreateEx can use it.
    INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&init);
    return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, TOOLTIPS_CLASSA, nullptr, WS_POPUP | style, RECT{0, 0, 0, 0}, owner, 0);
}

bool CToolTipCtrl::AddTool(HWND window, UINT id, const RECT& rect, const char* text) {
    TTTOOLINFOA info = MakeToolInfo(window, id);
    // Without TTF_SUBCLASS the control does not watch the window's mouse itself, so messages have
    // to reach it through RelayEvent.
    info.uFlags = 0;
    info.rect = rect;
    info.lpszText = text ? const_cast<char*>(text) : LPSTR_TEXTCALLBACKA;
    return SendMessage(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)) != 0;
}
