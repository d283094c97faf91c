// CButtonImage: the picture of the browse button, an icon or a bitmap, drawn into a
// rectangle centred or stretched, with a transparent key colour, in grey or embossed.
// Every draw works in memory contexts and releases them before it returns.
#pragma once

#include "framework/Gdi.h"
#include "framework/Handles.h"
#include "widgets/FileEditFlags.h"

class CButtonImage {
public:
    CButtonImage() noexcept = default;
    virtual ~CButtonImage();
    CButtonImage(const CButtonImage&) = delete;
    CButtonImage& operator=(const CButtonImage&) = delete;

    // Takes an icon (FEI_ICON) or a bitmap (FEI_BITMAP), owned with FEI_OWNED. A null
    // handle lets go of the current one. FALSE (nothing changed) for a wrong kind.
    BOOL SetImage(HANDLE image, DWORD kind);
    COLORREF SetKeyColor(COLORREF colour);
    COLORREF GetKeyColor() const noexcept { return m_clrKey; }
    HANDLE GetImage() const noexcept { return m_hImage; }
    SIZE GetSize() const noexcept { return SIZE{m_cx, m_cy}; }

    // Draws into (x, y, cx, cy) of hdc, clipped to it, with the draw flags.
    void Draw(HDC hdc, int x, int y, int cx, int cy, DWORD flags);
    // dest = source where the source is not the key colour; dest elsewhere.
    void DrawKeyed(HDC dest, int cx, int cy, HDC source);
    // Shadow picture with a highlight one pixel right and down.
    void DrawEmbossed(HDC hdc, int x, int y, int cx, int cy, HDC source);
    // A grey DIB copy of the bitmap (key colour kept); empty when none can be made.
    CBitmap MakeGrayCopy(HDC hdc, HBITMAP bitmap);
    BOOL IsKeyColor(int r, int g, int b) const noexcept;
    static int GrayLevel(int r, int g, int b) noexcept { return (30 * r + 59 * g + 11 * b) / 100; }

private:
    void Release() noexcept;
    void FillWithBrushOf(HDC target, HDC memory, int width, int height, POINT origin);

    DWORD m_dwKind = 0;
    DWORD m_dwDrawFlags = 0;
    HANDLE m_hImage = nullptr;  // the image drawn, owned by one of the two below or borrowed
    CIconHandle m_ownedIcon;
    CBitmap m_ownedBitmap;
    int m_cx = 0;
    int m_cy = 0;
    COLORREF m_clrKey = FEI_NOKEYCOLOR;
};
