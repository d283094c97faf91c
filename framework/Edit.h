// CEdit: the single-line or multi-line edit control, holding only its window.
#pragma once

#include "framework/Window.h"

// Wraps an edit control whose text, selection and limits stay in the control itself. Positions are
// zero-based character offsets, with the end just past the last selected character: SetSel(0, 3)
// selects the first three, and SetSel(0, -1) selects everything.
class CEdit : public CWnd {
public:
    bool Create(DWORD style, const RECT& rect, HWND parent, UINT id, DWORD exStyle = 0) {
        return CreateEx(exStyle, "EDIT", "", style, rect, parent, id);
    }
    void SetSel(int start, int end, bool noScroll = false) {
        SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
        if (!noScroll) SendMessage(EM_SCROLLCARET);
    }
    void GetSel(int& start, int& end) const {
        DWORD s = 0, e = 0;
        // Uses the 32-bit out parameters because the message's return value packs each position
        // into 16 bits.
        SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
        start = static_cast<int>(s);
        end = static_cast<int>(e);
    }
    bool SetReadOnly(bool readOnly = true) { return SendMessage(EM_SETREADONLY, readOnly) != 0; }
    bool IsReadOnly() const { return (GetStyle() & ES_READONLY) != 0; }
    void ReplaceSel(const char* text, bool canUndo = false) {
        SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text ? text : ""));
    }
    void LimitText(int limit = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(limit)); }
};
