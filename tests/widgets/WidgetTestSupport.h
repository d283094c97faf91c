// Helpers of the widget tests: shortcuts, a 32-bit canvas whose pixels can be read back and
// saved, a parent window that records the path box's notifications, and dialog items.
#pragma once

#include "MessagePump.h"
#include "ModalScript.h"
#include "TempFolder.h"
#include "WindowSearch.h"
#include "framework/Gdi.h"
#include "framework/String.h"
#include "framework/Window.h"
#include "widgets/FileEditCtrl.h"

#include <functional>
#include <optional>
#include <vector>

namespace zkw {

// Makes a shortcut file at linkPath that points at target.
bool MakeShortcut(const char* linkPath, const char* target);

// A top-down 32-bit DIB section selected into a memory context.
class Canvas {
public:
    Canvas(int width, int height, COLORREF fill = RGB(255, 255, 255));
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    HDC dc() const { return m_dc.m_hDC; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    COLORREF Pixel(int x, int y) const;
    void Fill(COLORREF colour);
    // Number of pixels of the colour in row y.
    int CountInRow(int y, COLORREF colour) const;
    int Count(COLORREF colour) const;
    // Saves the picture as a BMP under the pictures folder (ZK_PICTURES or ./pictures).
    bool Save(const char* name) const;

private:
    int m_width, m_height;
    // In this order so that the bitmap is selected out before it goes, and goes before the
    // context.
    CCompatibleDC m_dc{nullptr};
    CBitmap m_bitmap;
    std::optional<CSelection> m_selection;
    DWORD* m_bits = nullptr;
};

// A visible top-level window for the widgets under test.
class TestWindow : public CWnd {
public:
    explicit TestWindow(int width = 400, int height = 200);
};

// A parent that records FEN_* notifications and answers them as told.
class NotifyParent : public CWnd {
public:
    struct Record {
        UINT code;
        bool hadText;
        CString text;
    };
    NotifyParent();
    std::vector<Record> records;
    bool cancelBrowse = false;
    const char* filterToHand = nullptr;  // handed over (malloc'ed copy) in FEN_BEFOREBROWSE
    LRESULT dropResult = 0;
    int Count(UINT code) const;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// Text of a dialog item.
CString ItemText(HWND dialog, int id);
// Presses the dialog's button without leaving the modal loop of the caller.
void PostClick(HWND dialog, int id);

}  // namespace zkw
