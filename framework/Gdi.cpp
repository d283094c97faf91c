/*
 * Implements the drawing-context operations that take more than a forwarded call, and creates,
 * measures and saves bitmaps. The origin setters return the earlier origin so that a caller can
 * put it back. CPaintDC spans BeginPaint to EndPaint with its lifetime, and CreateDibSection
 * leaves its bitmap in the owner held by the base class.
 */
#include "framework/Gdi.h"

#include <cstdio>
#include <cstdlib>

void CDC::FillSolidRect(const RECT& rect, COLORREF colour) {
    // ETO_OPAQUE with no text paints the rectangle in the background colour, so no brush is
    // needed; the earlier colour is then restored.
    COLORREF old = ::SetBkColor(m_hDC, colour);
    ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, old);
}

POINT CDC::SetBrushOrg(int x, int y) {
    POINT old{};
    ::SetBrushOrgEx(m_hDC, x, y, &old);
    return old;
}

POINT CDC::GetBrushOrg() const {
    POINT origin{};
    ::GetBrushOrgEx(m_hDC, &origin);
    return origin;
}

POINT CDC::SetWindowOrg(int x, int y) {
    POINT old{};
    ::SetWindowOrgEx(m_hDC, x, y, &old);
    return old;
}

CPaintDC::CPaintDC(HWND hwnd) : m_hWnd(hwnd) { m_hDC = ::BeginPaint(hwnd, &m_ps); }

CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }

bool CBitmap::CreateDibSection(int width, int height, WORD bitsPerPixel, const RGBQUAD* colours, int colourCount,
                               void** bits) {
    // BITMAPINFO declares room for a single colour, so this layout provides the 256 that an 8-bit
    // table needs. Zeroing leaves entries the caller does not supply black.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = bitsPerPixel;
    info.header.biCompression = BI_RGB;
    if (bitsPerPixel <= 8) {
        // 4 bits give 16 entries and 8 bits give 256; colours beyond that are ignored.
        int entries = 1 << bitsPerPixel;
        info.header.biClrUsed = static_cast<DWORD>(entries);
        for (int i = 0; colours && i < colourCount && i < entries; ++i) info.colours[i] = colours[i];
    }
    void* ignored = nullptr;
    return Take(::CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                   bits ? bits : &ignored, nullptr, 0));
}

SIZE GetBitmapSize(HBITMAP bitmap) {
    BITMAP description{};
    if (!bitmap || !::GetObjectA(bitmap, sizeof description, &description)) return SIZE{0, 0};
    return SIZE{description.bmWidth, description.bmHeight};
}

bool SaveDibFile(const char* path, const BITMAPINFOHEADER& header, const void* bits) {
    if (!path || !bits || header.biWidth <= 0 || header.biHeight == 0) return false;
    // Rounds each row up to four bytes: 5 pixels at 24 bits take 15 bytes, and 15 + 3 with the low
    // two bits cleared is 16.
    const DWORD stride = (static_cast<DWORD>(header.biWidth) * header.biBitCount / 8 + 3) & ~3u;
    // A top-down DIB has a negative height, so the size uses its magnitude.
    const DWORD imageSize = stride * static_cast<DWORD>(std::abs(header.biHeight));
    BITMAPINFOHEADER info = header;
    info.biSizeImage = imageSize;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    // Pixels start at byte 54 (14 + 40), as no colour table is written.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + imageSize;
    FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    bool ok = std::fwrite(&file, sizeof file, 1, out) == 1 && std::fwrite(&info, sizeof info, 1, out) == 1 &&
              std::fwrite(bits, 1, imageSize, out) == imageSize;
    // fclose comes first so the file is closed even after a failed write, and a failure to flush
    // also counts.
    return std::fclose(out) == 0 && ok;
}
