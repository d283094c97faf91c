/*
 * Paints a browse button's face in an off-screen bitmap and copies it to the target in one step,
 * so half-drawn stages never show. Pressed wins over disabled, and disabled over up; with none of
 * these only the face and border are drawn. The content is the supplied image, if the button
 * exceeds 5 pixels each way, or three dots when there is no image.
 */
#include "widgets/BrowseFace.h"

#include "framework/Gdi.h"
#include "widgets/ButtonImage.h"

COLORREF GrayColor(COLORREF colour) {
    int g = CButtonImage::GrayLevel(GetRValue(colour), GetGValue(colour), GetBValue(colour));
    return RGB(g, g, g);
}

void PaintDots(HDC hdc, int width, int height, COLORREF colour, int offset) {
    int q = width / 4;
    int d = width / 10;
    // With width 20, q is 5 and d is 2, so x is 10 - 5 - 1 = 4 and the dots start at 4, 9 and 14.
    // Widths below 20 make d less than 2 and give single pixels.
    int x = width / 2 - q - (width % 4 == 0 ? 1 : 0) + offset;
    int y = height / 2 - d / 2 + offset;
    if (d < 2) {
        for (int i = 0; i < 3; ++i) ::SetPixel(hdc, x + i * q, y, colour);
        return;
    }
    CPen pen;
    CBrush brush;
    pen.CreatePen(PS_SOLID, 1, colour);
    brush.CreateSolidBrush(colour);
    CSelection penSelection(hdc, pen);
    CSelection brushSelection(hdc, brush);
    for (int i = 0; i < 3; ++i) ::Ellipse(hdc, x + i * q, y, x + i * q + d, y + d);
}

namespace {

void FrameWithPen(HDC hdc, int colourIndex, int l, int t, int r, int b) {
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, ::GetSysColor(colourIndex));
    CSelection selection(hdc, pen);
    ::Rectangle(hdc, l, t, r, b);  // filled with the face brush selected in hdc
}

}  // namespace

bool PaintBrowseFaceTo(HDC target, const BrowseFace& face) {
    const RECT& rc = face.rcButton;
    int w = rc.right - rc.left;
    int h = rc.bottom - rc.top;
    if (w < 3 || h < 3) return false;
    int state = face.nState;
    bool flat = (state & FEB_FLAT) != 0;

    CBitmap bitmap;
    CCompatibleDC memory(target);
    // The bitmap is made from target because a new memory context holds a monochrome bitmap and
    // would yield another one.
    if (!memory.m_hDC || !bitmap.CreateCompatibleBitmap(target, w, h)) return false;
    CSelection bitmapSelection(memory, bitmap);

    // The face brush lines up with the rest of the window's dithering.
    CBrush faceBrush;
    faceBrush.CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
    // Shifts the 8-pixel brush pattern: 83 pixels from the origin, 83 % 8 = 3 and the new origin
    // is 5, so column 0 here shows pattern column 3, as the target does.
    POINT origin{};
    ::GetBrushOrgEx(target, &origin);
    ::SetBrushOrgEx(memory, 8 - ((rc.left - origin.x) % 8), 8 - ((rc.top - origin.y) % 8), nullptr);
    CSelection brushSelection(memory, faceBrush);
    ::PatBlt(memory, 0, 0, w, h, PATCOPY);

    CButtonImage* image = face.pImage;
    bool roomForImage = w > 5 && h > 5;
    if (state & FEB_DOWN) {
        FrameWithPen(memory, COLOR_BTNSHADOW, 0, 0, w, h);
        if (image) {
            if (roomForImage) image->Draw(memory, 3, 3, w - 5, h - 5, face.dwImageFlags);
        } else {
            PaintDots(memory, w, h, ::GetSysColor(COLOR_BTNTEXT), 1);
        }
    } else {
        // Sides placed at -1, w or h fall outside the bitmap. As right and bottom are exclusive,
        // the first flat call leaves column 0 and the second column w - 1.
        if (flat) {
            // Only the line on the side towards the text shows.
            if (rc.left >= 4)
                FrameWithPen(memory, COLOR_WINDOW, 0, -1, w + 1, h + 1);
            else
                FrameWithPen(memory, COLOR_WINDOW, -1, -1, w, h + 1);
        } else {
            RECT r{0, 0, w, h};
            ::DrawEdge(memory, &r, EDGE_RAISED, BF_RECT);
        }
        bool gray = flat && face.bFlatGray;
        if (state & FEB_DISABLED) {
            if (image) {
                if (roomForImage) image->Draw(memory, 2, 2, w - 5, h - 5, face.dwImageFlags | FEI_EMBOSS);
            } else {
                // Highlight goes first, so that the shadow dots, one pixel up and left, lie on top
                // and look engraved.
                PaintDots(memory, w, h, ::GetSysColor(COLOR_BTNHIGHLIGHT), 1);
                PaintDots(memory, w, h, ::GetSysColor(COLOR_BTNSHADOW), 0);
            }
        } else if (state & FEB_UP) {
            if (image) {
                if (roomForImage) image->Draw(memory, 2, 2, w - 5, h - 5, face.dwImageFlags | (gray ? FEI_GRAY : 0));
            } else {
                COLORREF text = ::GetSysColor(COLOR_BTNTEXT);
                PaintDots(memory, w, h, gray ? GrayColor(text) : text, 0);
            }
        }
    }
    ::BitBlt(target, rc.left, rc.top, w, h, memory, 0, 0, SRCCOPY);
    return true;
}
