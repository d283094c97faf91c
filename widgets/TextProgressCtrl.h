// CTextProgressCtrl: a progress bar that draws itself, a filled and an empty part in its
// own colours with a centred text (the percentage, or its window text when set) drawn in
// one colour over the filled part and another over the empty part. It keeps its own range
// and position, repaints only when the filled width in pixels changes, and composes every
// paint off screen in a picture it keeps from one paint to the next: a position change
// redraws and copies to the screen only the columns the edge crossed, and the text's box
// when the text changed.
#pragma once

#include "framework/Controls.h"
#include "framework/String.h"
#include "widgets/Offscreen.h"
#include "widgets/ProgressLook.h"

#include <optional>

class CTextProgressCtrl : public CProgressCtrl {
public:
    CTextProgressCtrl();
    ~CTextProgressCtrl() override = default;

    // Creates the progress-bar window (PBS_SMOOTH and WS_VISIBLE as the caller gives them).
    bool Create(DWORD style, const RECT& rect, HWND parent, UINT id);

    void SetBarColor(COLORREF colour) { m_crBar = colour; }
    void SetBackgroundColor(COLORREF colour) { m_crBk = colour; }
    void SetTextColor(COLORREF colour) { m_crText = colour; }
    void SetRange(int nMin, int nMax) {
        m_nMin = nMin;
        m_nMax = nMax;
    }
    void SetStep(int nStep) { m_nStepSize = nStep; }
    // The previous position, or -1 (nothing changed) without a window.
    int SetPos(int nPos);
    int StepIt() { return SetPos(m_nPos + m_nStepSize); }
    void SetShowText(BOOL bShow) { m_bShowText = bShow; }

    int GetPos() const noexcept { return m_nPos; }
    void GetRange(int& nMin, int& nMax) const noexcept {
        nMin = m_nMin;
        nMax = m_nMax;
    }
    int GetBarWidth() const noexcept { return m_nBarWidth; }
    COLORREF GetBarColor() const noexcept { return m_crBar; }
    COLORREF GetBackgroundColor() const noexcept { return m_crBk; }
    COLORREF GetTextColor() const noexcept { return m_crText; }
    COLORREF GetTextColorOverBar() const noexcept { return m_crTextOverBar; }
    // The text a paint shows at the current position.
    CString GetDisplayText() const;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    // WM_PAINT: the kept picture brought up to date, its changed part copied to the screen.
    void Paint(HDC target);
    // WM_PRINTCLIENT: the whole picture drawn straight into the target.
    void Print(HDC target);
    // What a paint would show now; its caption box is measured with measuring, or taken
    // over from the picture on screen when the caption, font and size are the same.
    ProgressLook LookNow(HDC measuring) const;
    // The part of the client area that a repaint at the current position changes.
    RECT AreaToRepaint() const;
    // Invalidates area and paints it before returning.
    void RepaintNow(const RECT& area);
    LRESULT OnSetText(const char* text);
    LRESULT OnGetText(int size, char* buffer) const;
    // |position - minimum| and maximum - minimum, exact for any two ints.
    long long Distance() const;
    long long Span() const;
    // floor(width x Distance / Span): the pixels the filled part takes (0 for an empty range).
    int FilledWidth(int clientWidth) const;

    int m_nPos = 0;
    int m_nStepSize = 1;
    int m_nMax = 100;
    int m_nMin = 0;
    CString m_strText;
    BOOL m_bShowText = TRUE;
    int m_nBarWidth = -1;
    COLORREF m_crBar;
    COLORREF m_crBk;
    COLORREF m_crText;
    COLORREF m_crTextOverBar;
    COffscreen m_offscreen;
    std::optional<ProgressLook> m_shown;  // what the kept picture, and so the screen, shows
    bool m_bScreenBehind = false;         // parts of the screen may show an older picture
};
