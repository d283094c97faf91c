// CToolTipCtrl: the tooltip common control. Tools ask their owner for text on demand
// (TTN_NEEDTEXT) unless a fixed text is given.
#pragma once

#include "framework/Window.h"

#include <commctrl.h>

class CToolTipCtrl : public CWnd {
public:
    // A popup tooltip owned by owner.
    bool Create(HWND owner, DWORD style = 0);
    void Activate(bool active) { SendMessage(TTM_ACTIVATE, active); }
    // A tool over rect (client coordinates of window); a null text asks the owner.
    bool AddTool(HWND window, UINT id, const RECT& rect, const char* text = nullptr);
    void RelayEvent(const MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
};
