/*
 * Holds a picture given as an icon or bitmap handle and paints it into a device context. SetImage
 * records the handle with its kind, size and ownership; Draw then builds the picture in memory
 * contexts, stretching, greying or keying it as the flags ask, and copies the result to the target
 * inside a clip rectangle. Draw stores its flags in the object first, because IsKeyColor,
 * DrawKeyed and MakeGrayCopy read them from there. The key colour is shared the same way: Draw
 * takes it from the bitmap when none was set.
 */
#include "widgets/ButtonImage.h"

#include <optional>
#include <vector>

namespace {

// Origin for a brush so that its pattern lines up with the target's at (x, y).
POINT AlignedBrushOrigin(HDC target, int x, int y) {
    POINT origin{};
    ::GetBrushOrgEx(target, &origin);
    // With the target's origin at 0 and x = 13 this gives 8 - 5 = 3: pixel 0 in memory then shows
    // pattern column 5, the same column the target shows at 13.
    return POINT{8 - ((x - origin.x) % 8), 8 - ((y - origin.y) % 8)};
}

}  // namespace

CButtonImage::~CButtonImage() { Release(); }

// A borrowed handle is just forgotten; an owned one goes with its holder. The key colour is
// dropped too, since it belonged to the old picture.
void CButtonImage::Release() noexcept {
    m_ownedIcon.reset();
    m_ownedBitmap.reset();
    m_hImage = nullptr;
    m_cx = m_cy = 0;
    m_clrKey = FEI_NOKEYCOLOR;
}

BOOL CButtonImage::SetImage(HANDLE image, DWORD kind) {
    bool icon = (kind & FEI_ICON) != 0;
    bool bitmap = (kind & FEI_BITMAP) != 0;
    // Equal flags mean that both kinds or neither were given. A null image passes with any kind,
    // as it just clears the current one.
    if (image && icon == bitmap) return FALSE;
    if (m_hImage && m_hImage != image) {
        Release();
    } else {
        // The same image again: whether it is owned is what this call says.
        m_ownedIcon.release();
        // release() gives up the handle without destroying it. A reset here would destroy the very
        // image that is about to be stored again.
        m_ownedBitmap.release();
    }
    if (image && bitmap) {
        SIZE size = GetBitmapSize(static_cast<HBITMAP>(image));
        if (size.cx > 0 && size.cy > 0) {
            m_cx = size.cx;
            m_cy = size.cy;
        }
    } else if (image) {
        ICONINFO info{};
        if (::GetIconInfo(static_cast<HICON>(image), &info)) {
            CBitmap mask(info.hbmMask), colour(info.hbmColor);  // the copies the call made
            SIZE size = GetBitmapSize(info.hbmMask);
            if (size.cx > 0 && size.cy > 0) {
                m_cx = size.cx;
                // A monochrome icon has no colour bitmap, and its mask stacks the AND half on the
                // XOR half: a 32 x 64 mask belongs to a 32 x 32 icon.
                m_cy = info.hbmColor ? size.cy : size.cy / 2;  // a monochrome mask holds two halves
            }
        }
    }
    if (image && (kind & FEI_OWNED)) {
        if (icon)
            m_ownedIcon.reset(static_cast<HICON>(image));
        else
            m_ownedBitmap.reset(static_cast<HBITMAP>(image));
    }
    m_hImage = image;
    m_dwKind = kind;
    return TRUE;
}

// FEI_NOKEYCOLOR makes the next draw of a bitmap choose the key itself. Set the colour after
// SetImage, because replacing one image by another resets it.
COLORREF CButtonImage::SetKeyColor(COLORREF colour) {
    COLORREF old = m_clrKey;
    m_clrKey = colour;
    return old;
}

// Depends on the flags of the draw in progress: without FEI_KEYCOLOR no colour counts as the key,
// so MakeGrayCopy greys them all.
BOOL CButtonImage::IsKeyColor(int r, int g, int b) const noexcept {
    return (m_dwDrawFlags & FEI_KEYCOLOR) && RGB(r, g, b) == m_clrKey;
}

void CButtonImage::FillWithBrushOf(HDC target, HDC memory, int width, int height, POINT origin) {
    ::SetBrushOrgEx(memory, origin.x, origin.y, nullptr);
    // The origin is set before this selection because GDI applies a new brush origin to the next
    // brush selected.
    CSelection brush(memory, ::GetCurrentObject(target, OBJ_BRUSH));
    ::PatBlt(memory, 0, 0, width + 1, height + 1, PATCOPY);
}

// Paints nothing without an image. The clip rectangle set below is undone by RestoreDC at the end,
// so the caller's clipping survives.
void CButtonImage::Draw(HDC hdc, int x, int y, int cx, int cy, DWORD flags) {
    if (!m_hImage) return;
    m_dwDrawFlags = flags;
    ::UnrealizeObject(::GetCurrentObject(hdc, OBJ_BRUSH));
    int saved = ::SaveDC(hdc);
    ::IntersectClipRect(hdc, x, y, x + cx, y + cy);

    int px = x, py = y;
    if (flags & FEI_CENTER) {
        // Each half is rounded down by itself: a 16-pixel picture in a width of 21 starts at 10 -
        // 8 = 2. One wider than the area gets a negative offset and is clipped on both sides.
        px = x + cx / 2 - m_cx / 2;
        py = y + cy / 2 - m_cy / 2;
    }
    int w = (flags & FEI_STRETCH) ? cx : m_cx;
    int h = (flags & FEI_STRETCH) ? cy : m_cy;
    POINT brushOrigin = AlignedBrushOrigin(hdc, px, py);

    // Declared before the contexts so that they outlive every selection into them.
    CBitmap fillBitmap, stretchBitmap, grayBitmap;
    CIconHandle grayIcon;
    CCompatibleDC source(hdc), stretched(hdc), filled(hdc);
    // Declared after the contexts so that each is put back before its context goes.
    std::optional<CSelection> sourcePick, stretchedPick, filledPick, grayPick;
    // The context that holds the finished picture. It stays null when an icon's work bitmap can't
    // be created, and then nothing is copied to the target.
    HDC picture = nullptr;

    if (m_dwKind & FEI_ICON) {
        HICON icon = static_cast<HICON>(m_hImage);
        if (flags & FEI_GRAY) {
            ICONINFO info{};
            if (::GetIconInfo(icon, &info)) {
                CBitmap mask(info.hbmMask), colour(info.hbmColor);
                if (colour.valid()) {
                    CBitmap gray = MakeGrayCopy(hdc, colour);
                    ICONINFO grayInfo = info;
                    // The icon is rebuilt from its own mask and a grey colour bitmap.
                    // CreateIconIndirect copies both, so the temporary bitmaps may go at the end
                    // of this block, while grayIcon lives until the drawing is done.
                    grayInfo.hbmColor = gray;
                    if (gray.valid()) grayIcon.reset(::CreateIconIndirect(&grayInfo));
                    if (grayIcon.valid()) icon = grayIcon.get();
                }
            }
        }
        // The icon is drawn over a fill of the target's brush, so its transparent parts show the
        // button's background after the opaque copy.
        if (fillBitmap.CreateCompatibleBitmap(hdc, w, h)) {
            filledPick.emplace(filled, fillBitmap);
            FillWithBrushOf(hdc, filled, w, h, brushOrigin);
            ::DrawIconEx(filled, 0, 0, icon, w, h, 0, nullptr, DI_NORMAL);
            picture = filled;
        }
    } else {
        sourcePick.emplace(source, m_hImage);
        picture = source;
        // The top-left pixel becomes the key. It is read before stretching and greying, and kept
        // in the object for later draws of this image.
        if (m_clrKey == FEI_NOKEYCOLOR) m_clrKey = ::GetPixel(source, 0, 0);
        // COLORONCOLOR drops surplus rows and columns instead of blending them, so key pixels keep
        // their exact colour and can still be matched.
        if ((flags & FEI_STRETCH) && stretchBitmap.CreateCompatibleBitmap(hdc, cx, cy)) {
            stretchedPick.emplace(stretched, stretchBitmap);
            ::SetStretchBltMode(stretched, COLORONCOLOR);
            ::StretchBlt(stretched, 0, 0, cx, cy, source, 0, 0, m_cx, m_cy, SRCCOPY);
            picture = stretched;
        }
        // Keying is tested before grey because DrawKeyed does its own greying, after it has made
        // the mask from the original colours.
        if (flags & FEI_KEYCOLOR) {
            if (fillBitmap.CreateCompatibleBitmap(hdc, w, h)) {
                filledPick.emplace(filled, fillBitmap);
                FillWithBrushOf(hdc, filled, w, h, brushOrigin);
                DrawKeyed(filled, w, h, picture);
                picture = filled;
            }
        } else if (flags & FEI_GRAY) {
            const std::optional<CSelection>& pick = picture == source.m_hDC ? sourcePick : stretchedPick;
            if (pick && pick->Previous()) {
                HGDIOBJ current = ::GetCurrentObject(picture, OBJ_BITMAP);
                {
                    // Puts the context's earlier bitmap back for the length of this block, so that
                    // the picture's bitmap is not selected anywhere while it is copied.
                    CSelection freeForCopying(picture, pick->Previous());
                    grayBitmap = MakeGrayCopy(hdc, static_cast<HBITMAP>(current));
                }
                grayPick.emplace(picture, grayBitmap.get());
            }
        }
    }

    if (picture) {
        if (flags & FEI_EMBOSS)
            DrawEmbossed(hdc, px, py, w, h, picture);
        else
            ::BitBlt(hdc, px, py, w, h, picture, 0, 0, SRCCOPY);
    }
    ::RestoreDC(hdc, saved);
}

// Three blits do the work. For target D and source S, the first leaves D^S; the mask keeps that
// under key pixels and clears the rest; the last turns D^S back into D and 0 into S. With D = 0x0F
// and S = 0x33 the steps give 0x3C, then 0x3C or 0, then 0x0F or 0x33.
void CButtonImage::DrawKeyed(HDC dest, int cx, int cy, HDC source) {
    CBitmap mask, gray;
    if (!mask.CreateBitmap(cx, cy, 1, 1, nullptr)) return;
    CCompatibleDC maskDC(dest);
    CSelection maskSelection(maskDC, mask);
    // A blit from colour to monochrome turns pixels of the source's background colour into 1, so
    // the key must be that colour during the copy.
    COLORREF oldSourceBk = ::SetBkColor(source, m_clrKey);
    ::BitBlt(maskDC, 0, 0, cx, cy, source, 0, 0, SRCCOPY);  // key pixels 1, the rest 0
    ::SetBkColor(source, oldSourceBk);

    HGDIOBJ sourceBitmap = ::GetCurrentObject(source, OBJ_BITMAP);
    std::optional<CSelection> grayPick;
    if (m_dwDrawFlags & FEI_GRAY) {
        gray = MakeGrayCopy(dest, static_cast<HBITMAP>(sourceBitmap));
        grayPick.emplace(source, gray.get());
    }
    // A monochrome source expands 1 to the background colour and 0 to the text colour; SRCAND
    // needs them to be all ones and all zeros.
    COLORREF oldBk = ::SetBkColor(dest, RGB(255, 255, 255));
    COLORREF oldText = ::SetTextColor(dest, RGB(0, 0, 0));
    ::BitBlt(dest, 0, 0, cx, cy, source, 0, 0, SRCINVERT);
    ::BitBlt(dest, 0, 0, cx, cy, maskDC, 0, 0, SRCAND);
    ::BitBlt(dest, 0, 0, cx, cy, source, 0, 0, SRCINVERT);
    ::SetBkColor(dest, oldBk);
    ::SetTextColor(dest, oldText);
}

void CButtonImage::DrawEmbossed(HDC hdc, int x, int y, int cx, int cy, HDC source) {
    const RGBQUAD blackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    CBitmap mask;
    if (!mask.CreateDibSection(cx, cy, 1, blackWhite, 2)) return;
    CCompatibleDC maskDC(hdc);
    if (!maskDC.m_hDC) return;
    CSelection maskSelection(maskDC, mask);
    ::BitBlt(maskDC, 0, 0, cx, cy, source, 0, 0, SRCCOPY);  // background colour white, the rest black

    // The mask expands to white and black only with these colours in the target.
    COLORREF oldBk = ::SetBkColor(hdc, RGB(255, 255, 255));
    COLORREF oldText = ::SetTextColor(hdc, RGB(0, 0, 0));
    const DWORD brushWhereBlack = 0xB8074A;
    CBrush highlight, shadow;
    highlight.CreateSolidBrush(::GetSysColor(COLOR_BTNHIGHLIGHT));
    shadow.CreateSolidBrush(::GetSysColor(COLOR_BTNSHADOW));
    {
        // The highlight goes down first, so that the shadow painted next covers it where they
        // overlap and leaves just the offset rim visible.
        CSelection brush(hdc, highlight);
        ::BitBlt(hdc, x + 1, y + 1, cx, cy, maskDC, 0, 0, brushWhereBlack);
    }
    {
        CSelection brush(hdc, shadow);
        ::BitBlt(hdc, x, y, cx, cy, maskDC, 0, 0, brushWhereBlack);
    }
    ::SetBkColor(hdc, oldBk);
    ::SetTextColor(hdc, oldText);
}

// Bitmaps below 16 bits are greyed through their colour table, deeper ones pixel by pixel. If the
// pixels can't be read, the copy comes back in its original colours.
CBitmap CButtonImage::MakeGrayCopy(HDC hdc, HBITMAP bitmap) {
    BITMAP description{};
    if (!bitmap || !::GetObjectA(bitmap, sizeof description, &description)) return CBitmap();
    // Always a real copy: the original must stay as it is for later draws.
    CBitmap copy(static_cast<HBITMAP>(::CopyImage(bitmap, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    if (!copy.valid()) return copy;
    int width = description.bmWidth, height = description.bmHeight, bits = description.bmBitsPixel;

    if (bits < 16) {
        CCompatibleDC memory(hdc);
        CSelection selection(memory, copy);
        RGBQUAD table[256];
        UINT count = ::GetDIBColorTable(memory, 0, 1u << bits, table);
        for (UINT i = 0; i < count; ++i) {
            RGBQUAD& c = table[i];
            // The key entry keeps its colour, so it can still be recognised after greying.
            if (IsKeyColor(c.rgbRed, c.rgbGreen, c.rgbBlue)) continue;
            // The weights add up to 100, so the result stays in range: (200, 100, 50) gives 12450
            // / 100 = 124.
            BYTE g = static_cast<BYTE>(GrayLevel(c.rgbRed, c.rgbGreen, c.rgbBlue));
            c.rgbRed = c.rgbGreen = c.rgbBlue = g;
        }
        if (count) ::SetDIBColorTable(memory, 0, count, table);
        return copy;
    }
    if (bits != 16 && bits != 24 && bits != 32) return copy;

    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bits);
    info.bmiHeader.biCompression = BI_RGB;
    // DIB rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, rounded up to
    // 128, or 16 bytes.
    int stride = ((width * bits + 31) & ~31) / 8;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(stride * height);
    std::vector<BYTE> pixels(info.bmiHeader.biSizeImage);
    if (!::GetDIBits(hdc, copy, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS)) return copy;
    for (int row = 0; row < height; ++row) {
        BYTE* p = pixels.data() + static_cast<size_t>(row) * stride;
        for (int col = 0; col < width; ++col) {
            if (bits == 16) {
                WORD& v = reinterpret_cast<WORD*>(p)[col];
                // A 16-bit BI_RGB pixel holds five bits per channel with blue lowest. The grey
                // level of such values stays within 0 to 31 and fits each field again.
                int b = v & 0x1F, g = (v >> 5) & 0x1F, r = (v >> 10) & 0x1F;
                if (IsKeyColor(r, g, b)) continue;
                int gray = GrayLevel(r, g, b);
                v = static_cast<WORD>(gray | gray << 5 | gray << 10);
            } else {
                BYTE* px = p + col * (bits / 8);
                if (IsKeyColor(px[2], px[1], px[0])) continue;
                BYTE gray = static_cast<BYTE>(GrayLevel(px[2], px[1], px[0]));
                px[0] = px[1] = px[2] = gray;
                if (bits == 32) px[3] = 0;
            }
        }
    }
    ::SetDIBits(hdc, copy, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    return copy;
}
