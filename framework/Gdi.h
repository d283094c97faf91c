// Device contexts and GDI objects. CDC only borrows its HDC; CPaintDC, CWindowDC,
// CClientDC and CCompatibleDC own the context they obtained. CPen, CBrush, CBitmap and
// CRgn own their object; a raw HPEN/HBRUSH/HBITMAP/HRGN is a borrowed one. CSelection
// puts back what a SelectObject replaced.
#pragma once

#include "framework/Handles.h"

#include <windows.h>

class CDC {
public:
    CDC() noexcept = default;
    explicit CDC(HDC hdc) noexcept : m_hDC(hdc) {}
    virtual ~CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    bool m_bPrinting = false;  // drawing for a printer: no off-screen composition

    HDC GetSafeHdc() const noexcept { return m_hDC; }
    operator HDC() const noexcept { return m_hDC; }
    bool IsPrinting() const noexcept { return m_bPrinting; }

    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    HGDIOBJ GetCurrentObject(UINT type) const { return ::GetCurrentObject(m_hDC, type); }
    void FillSolidRect(const RECT& rect, COLORREF colour);
    bool FillRect(const RECT& rect, HBRUSH brush) { return ::FillRect(m_hDC, &rect, brush) != 0; }
    bool BitBlt(int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, width, height, source, sx, sy, rop) != FALSE;
    }
    bool StretchBlt(int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh, DWORD rop) {
        return ::StretchBlt(m_hDC, x, y, width, height, source, sx, sy, sw, sh, rop) != FALSE;
    }
    bool Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b) != FALSE; }
    bool Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b) != FALSE; }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF SetPixel(int x, int y, COLORREF colour) { return ::SetPixel(m_hDC, x, y, colour); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    COLORREF SetBkColor(COLORREF colour) { return ::SetBkColor(m_hDC, colour); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    COLORREF SetTextColor(COLORREF colour) { return ::SetTextColor(m_hDC, colour); }
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
    int DrawText(const char* text, int length, RECT* rect, UINT format) {
        return ::DrawTextA(m_hDC, text, length, rect, format);
    }
    int SelectClipRgn(HRGN region) { return ::SelectClipRgn(m_hDC, region); }
    int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
    int GetClipBox(RECT* rect) const { return ::GetClipBox(m_hDC, rect); }
    POINT SetBrushOrg(int x, int y);
    POINT GetBrushOrg() const;
    POINT SetWindowOrg(int x, int y);
    int SaveDC() { return ::SaveDC(m_hDC); }
    bool RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved) != FALSE; }
};

// BeginPaint/EndPaint around a WM_PAINT handler.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(HWND hwnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};

private:
    HWND m_hWnd;
};

// The whole window's context (non-client area included); released on destruction.
class CWindowDC : public CDC {
public:
    explicit CWindowDC(HWND hwnd) : CDC(::GetWindowDC(hwnd)), m_hWnd(hwnd) {}
    ~CWindowDC() override {
        if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
    }

private:
    HWND m_hWnd;
};

class CClientDC : public CDC {
public:
    explicit CClientDC(HWND hwnd) : CDC(::GetDC(hwnd)), m_hWnd(hwnd) {}
    ~CClientDC() override {
        if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
    }

private:
    HWND m_hWnd;
};

// A memory context compatible with another (null: the screen), deleted on destruction.
class CCompatibleDC : public CDC {
public:
    explicit CCompatibleDC(HDC like) : m_owned(::CreateCompatibleDC(like)) { m_hDC = m_owned.get(); }

private:
    CMemoryDCHandle m_owned;
};

// Selects an object for a scope and puts the previous one back.
class CSelection {
public:
    CSelection(HDC hdc, HGDIOBJ object) noexcept : m_hDC(hdc), m_old(object ? ::SelectObject(hdc, object) : nullptr) {}
    ~CSelection() {
        if (m_old) ::SelectObject(m_hDC, m_old);
    }
    CSelection(const CSelection&) = delete;
    CSelection& operator=(const CSelection&) = delete;
    HGDIOBJ Previous() const noexcept { return m_old; }

private:
    HDC m_hDC;
    HGDIOBJ m_old;
};

// An owned GDI object of one kind.
template <typename T>
class CGdiObjectT {
public:
    CGdiObjectT() noexcept = default;
    explicit CGdiObjectT(T handle) noexcept : m_handle(handle) {}
    T get() const noexcept { return static_cast<T>(m_handle.get()); }
    operator T() const noexcept { return get(); }
    bool valid() const noexcept { return m_handle.valid(); }
    void reset(T handle = nullptr) noexcept { m_handle.reset(handle); }
    T release() noexcept { return static_cast<T>(m_handle.release()); }

protected:
    bool Take(T handle) noexcept {
        m_handle.reset(handle);
        return handle != nullptr;
    }

private:
    CGdiObjectHandle m_handle;
};

class CPen : public CGdiObjectT<HPEN> {
public:
    bool CreatePen(int style, int width, COLORREF colour) { return Take(::CreatePen(style, width, colour)); }
};

class CBrush : public CGdiObjectT<HBRUSH> {
public:
    bool CreateSolidBrush(COLORREF colour) { return Take(::CreateSolidBrush(colour)); }
};

class CBitmap : public CGdiObjectT<HBITMAP> {
public:
    using CGdiObjectT<HBITMAP>::CGdiObjectT;
    bool CreateCompatibleBitmap(HDC like, int width, int height) {
        return Take(::CreateCompatibleBitmap(like, width, height));
    }
    bool CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
        return Take(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
    }
    // A bottom-up DIB section; colours (for 8 bits or fewer) may be null for a black table.
    bool CreateDibSection(int width, int height, WORD bitsPerPixel, const RGBQUAD* colours, int colourCount,
                          void** bits = nullptr);
};

class CRgn : public CGdiObjectT<HRGN> {
public:
    bool CreateRectRgn(int l, int t, int r, int b) { return Take(::CreateRectRgn(l, t, r, b)); }
    bool CreateRectRgnIndirect(const RECT& rect) { return Take(::CreateRectRgnIndirect(&rect)); }
};

// Width and height of a bitmap; {0, 0} when it cannot be read.
SIZE GetBitmapSize(HBITMAP bitmap);

// Writes the pixels of an uncompressed DIB (24 or 32 bits, top-down or bottom-up, rows
// padded to four bytes) as a BMP file. False when the file cannot be written whole.
bool SaveDibFile(const char* path, const BITMAPINFOHEADER& header, const void* bits);
