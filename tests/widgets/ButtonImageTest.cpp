/*
 * Checks how the browse button's face and its picture are drawn, by painting into an off-screen
 * Canvas and reading the pixels back. The helpers build bitmaps and icons with a known colour for
 * each pixel, so a test can tell which source row or corner ended up where. PaintDots and
 * CButtonImage are tried on their own, and together through PaintBrowseFaceTo, which takes the
 * rectangle, state and picture in a BrowseFace. Several canvases start in RGB(1, 2, 3), a marker
 * that shows which pixels were left alone.
 */
#include "WidgetTestSupport.h"
#include "framework/Gdi.h"
#include "widgets/BrowseFace.h"
#include "widgets/ButtonImage.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

using zkw::Canvas;

// Gives each of the 16 icon rows its own red value, 5 for row 0 up to 155 for row 15, so a single
// pixel is enough to name its row.
COLORREF RowColour(int row) { return RGB(10 * row + 5, 100, 200); }

// A 24-bit DIB section filled by a function of the pixel.
template <typename F>
HBITMAP MakeBitmap(int w, int h, F colourAt) {
    CBitmap bitmap;
    void* bits = nullptr;
    if (!bitmap.CreateDibSection(w, h, 24, nullptr, 0, &bits)) return nullptr;
    int stride = (w * 3 + 3) & ~3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* p = static_cast<BYTE*>(bits) + (h - 1 - y) * stride + x * 3;  // bottom-up
            COLORREF c = colourAt(x, y);
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        }
    return bitmap.release();
}

// A 16x16 opaque icon whose row r has RowColour(r).
HICON MakeRowIcon() {
    CBitmap colour(MakeBitmap(16, 16, [](int, int y) { return RowColour(y); }));
    CBitmap mask;
    // Zero bits in the mask make the icon opaque. A row of 16 one-bit pixels takes 2 bytes, so 16
    // rows need 32.
    std::vector<BYTE> zeros(16 * 2, 0);
    mask.CreateBitmap(16, 16, 1, 1, zeros.data());
    ICONINFO info{TRUE, 0, 0, mask, colour};
    // CreateIconIndirect copies both bitmaps, so the local wrappers may delete theirs when the
    // function returns.
    return ::CreateIconIndirect(&info);
}

bool IsGdiObject(HGDIOBJ object) { return ::GetObjectType(object) != 0; }

std::set<std::pair<int, int>> PixelsOf(const Canvas& canvas, COLORREF colour) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x)
            if (canvas.Pixel(x, y) == colour) out.insert({x, y});
    return out;
}

// At width 22 the dots are 2 pixels square and start 5 apart, at 6, 11 and 16; at width 16 they
// shrink to one pixel, 4 apart. The offset moves them right and down alike, so (6, 8) becomes (7,
// 9).
TEST(PaintDots, PositionsFollowTheWidth) {
    struct Case {
        int w, h, offset;
        int xs[3];
        int y;
        int size;  // dot width
    } cases[] = {
        {22, 18, 0, {6, 11, 16}, 8, 2}, {22, 18, 1, {7, 12, 17}, 9, 2}, {20, 18, 0, {4, 9, 14}, 8, 2},
        {16, 18, 0, {3, 7, 11}, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " offset " << c.offset);
        Canvas canvas(c.w, c.h);
        PaintDots(canvas.dc(), c.w, c.h, RGB(0, 0, 0), c.offset);
        std::set<std::pair<int, int>> expected;
        for (int x : c.xs)
            for (int dx = 0; dx < c.size; ++dx)
                for (int dy = 0; dy < c.size; ++dy) expected.insert({x + dx, c.y + dy});
        EXPECT_EQ(PixelsOf(canvas, RGB(0, 0, 0)), expected);
    }
}

TEST(ButtonImage, GrayLevels) {
    EXPECT_EQ(CButtonImage::GrayLevel(255, 0, 0), 76);
    EXPECT_EQ(CButtonImage::GrayLevel(0, 255, 0), 150);
    EXPECT_EQ(CButtonImage::GrayLevel(0, 0, 255), 28);
    // Adding up channels that were rounded one by one would not pass: 76 + 150 + 28 is 254, while
    // white has to give 255.
    EXPECT_EQ(CButtonImage::GrayLevel(255, 255, 255), 255);
    EXPECT_EQ(GrayColor(RGB(255, 0, 0)), RGB(76, 76, 76));
}

TEST(ButtonImage, SetImageRefusesAWrongKindAndOwnsWhatItIsGiven) {
    CButtonImage image;
    HBITMAP first = MakeBitmap(4, 4, [](int, int) { return RGB(1, 2, 3); });
    HBITMAP second = MakeBitmap(6, 5, [](int, int) { return RGB(1, 2, 3); });
    // One kind flag has to be given: both together, none, and ownership alone are refused. A
    // refused handle stays with the caller, so first can still be handed in below.
    EXPECT_FALSE(image.SetImage(first, FEI_ICON | FEI_BITMAP));
    EXPECT_FALSE(image.SetImage(first, 0));
    EXPECT_FALSE(image.SetImage(first, FEI_OWNED));
    EXPECT_EQ(image.GetImage(), nullptr);
    ASSERT_TRUE(image.SetImage(first, FEI_BITMAP | FEI_OWNED));
    EXPECT_EQ(image.GetSize().cx, 4);
    EXPECT_FALSE(image.SetImage(second, FEI_ICON | FEI_BITMAP));
    EXPECT_EQ(image.GetImage(), first) << "a refusal keeps the old handle";
    // Setting the handle that is already held must skip the usual deletion of the old one, or the
    // image would be left with a dead handle.
    ASSERT_TRUE(image.SetImage(first, FEI_BITMAP | FEI_OWNED));
    EXPECT_TRUE(IsGdiObject(first)) << "the same handle again is not destroyed";
    image.SetKeyColor(RGB(9, 9, 9));
    ASSERT_TRUE(image.SetImage(second, FEI_BITMAP | FEI_OWNED));
    EXPECT_FALSE(IsGdiObject(first)) << "an owned handle goes when the holder lets go";
    EXPECT_EQ(image.GetSize().cx, 6);
    EXPECT_EQ(image.GetSize().cy, 5);
    EXPECT_EQ(image.GetKeyColor(), FEI_NOKEYCOLOR);
    ASSERT_TRUE(image.SetImage(nullptr, 0));
    EXPECT_FALSE(IsGdiObject(second));
    EXPECT_EQ(image.GetSize().cx, 0);

    CBitmap borrowed(MakeBitmap(2, 2, [](int, int) { return RGB(0, 0, 0); }));
    {
        CButtonImage holder;
        holder.SetImage(borrowed.get(), FEI_BITMAP);
    }
    EXPECT_TRUE(IsGdiObject(borrowed)) << "without FEI_OWNED the caller keeps it";
}

TEST(ButtonImage, IconSizeComesFromItsMask) {
    CButtonImage image;
    HICON colour = MakeRowIcon();
    ASSERT_TRUE(image.SetImage(colour, FEI_ICON | FEI_OWNED));
    EXPECT_EQ(image.GetSize().cx, 16);
    EXPECT_EQ(image.GetSize().cy, 16);
    // A monochrome icon's mask holds both halves.
    std::vector<BYTE> bits(2 * 32, 0);
    CBitmap mono;
    mono.CreateBitmap(16, 32, 1, 1, bits.data());
    // A null colour bitmap marks the icon as monochrome: the AND mask fills the upper 16 rows and
    // the XOR mask the lower 16, so the height is 32 / 2.
    ICONINFO info{TRUE, 0, 0, mono, nullptr};
    ASSERT_TRUE(image.SetImage(::CreateIconIndirect(&info), FEI_ICON | FEI_OWNED));
    EXPECT_EQ(image.GetSize().cy, 16);
}

// A centred 16x16 icon on a 22x18 button: area 17x13 at (2, 2), icon corner at (2, 0),
// its first two rows and its last row clipped away; pressed, one pixel right and down.
TEST(BrowseFace, CentredIconIsClippedToTheDrawingArea) {
    for (bool pressed : {false, true}) {
        SCOPED_TRACE(pressed ? "pressed" : "up");
        CButtonImage image;
        ASSERT_TRUE(image.SetImage(MakeRowIcon(), FEI_ICON | FEI_OWNED));
        Canvas canvas(22, 18, RGB(1, 2, 3));
        // The area's 13 rows are 3 fewer than the icon's, and half of -3 has to count as -2 for
        // the corner to land at 2 - 2 = 0. Rounding toward zero would put it at 1 and show rows 1
        // to 13 instead.
        BrowseFace face{RECT{0, 0, 22, 18}, pressed ? FEB_DOWN : FEB_UP, &image, FEI_ICON | FEI_OWNED | FEI_CENTER, false};
        ASSERT_TRUE(PaintBrowseFaceTo(canvas.dc(), face));
        int shift = pressed ? 1 : 0;
        for (int row = 0; row < 16; ++row) {
            int y = row + shift;
            // The condition is on the icon's row, not on y, because the clip area moves with the
            // icon: row 2 is the first one shown, at y 2 when up and at y 3 when pressed.
            bool visible = row >= 2 && row <= 14;
            for (int col = 0; col < 16; ++col) {
                int x = 2 + col + shift;
                if (visible) {
                    EXPECT_EQ(canvas.Pixel(x, y), RowColour(row)) << x << "," << y;
                } else {
                    EXPECT_NE(canvas.Pixel(x, y), RowColour(row)) << x << "," << y;
                }
            }
        }
        EXPECT_EQ(canvas.Count(RGB(1, 2, 3)), 0) << "the whole face is painted";
        // Pressed: a shadow-coloured frame; up: the raised edge's outer light line.
        EXPECT_EQ(canvas.Pixel(0, 0), ::GetSysColor(pressed ? COLOR_BTNSHADOW : COLOR_3DLIGHT));
        if (!pressed) {
            EXPECT_TRUE(canvas.Save("button-face-icon"));
        }
    }
}

TEST(BrowseFace, DotsAndLooksWithoutAnImage) {
    struct Case {
        const char* name;
        int state;
        bool flatGray;
        // Positions count from the button's corner, which lies at x 8 on the canvas. In the
        // disabled look the shadow dot covers (6, 8) to (7, 9) and the highlight lies one pixel
        // further, so (8, 10) belongs to the highlight alone.
        std::vector<std::pair<COLORREF, std::pair<int, int>>> pixels;  // colour at (x, y)
    } cases[] = {
        {"up", FEB_UP, false, {{::GetSysColor(COLOR_BTNTEXT), {6, 8}}, {::GetSysColor(COLOR_BTNTEXT), {16, 8}}}},
        {"down", FEB_DOWN, false, {{::GetSysColor(COLOR_BTNTEXT), {7, 9}}, {::GetSysColor(COLOR_BTNSHADOW), {0, 0}}}},
        {"disabled", FEB_DISABLED, false,
         {{::GetSysColor(COLOR_BTNSHADOW), {6, 8}}, {::GetSysColor(COLOR_BTNHIGHLIGHT), {8, 10}}}},
        {"flat gray", FEB_UP | FEB_FLAT, true, {{GrayColor(::GetSysColor(COLOR_BTNTEXT)), {6, 8}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(30, 18, RGB(1, 2, 3));
        BrowseFace face{RECT{8, 0, 30, 18}, c.state, nullptr, 0, c.flatGray};
        ASSERT_TRUE(PaintBrowseFaceTo(canvas.dc(), face));
        for (const auto& p : c.pixels)
            EXPECT_EQ(canvas.Pixel(8 + p.second.first, p.second.second), p.first)
                << p.second.first << "," << p.second.second;
        EXPECT_EQ(canvas.Pixel(7, 5), RGB(1, 2, 3)) << "nothing outside the button";
    }
}

TEST(BrowseFace, TooSmallButtons) {
    CButtonImage image;
    ASSERT_TRUE(image.SetImage(MakeRowIcon(), FEI_ICON | FEI_OWNED));
    Canvas canvas(10, 10, RGB(1, 2, 3));
    EXPECT_FALSE(PaintBrowseFaceTo(canvas.dc(), BrowseFace{RECT{0, 0, 2, 10}, FEB_UP, &image, FEI_ICON, false}));
    EXPECT_FALSE(PaintBrowseFaceTo(canvas.dc(), BrowseFace{RECT{0, 0, 10, 2}, FEB_UP, &image, FEI_ICON, false}));
    EXPECT_EQ(canvas.Count(RGB(1, 2, 3)), 100);
    // 5 pixels: face and frame, but no picture.
    ASSERT_TRUE(PaintBrowseFaceTo(canvas.dc(), BrowseFace{RECT{0, 0, 5, 5}, FEB_UP, &image, FEI_ICON | FEI_CENTER, false}));
    // Frame and margins take 5 pixels each way, since a 22x18 button leaves an area of 17x13, so
    // nothing is left for a picture at 5x5. Each pixel is held against all 16 row colours.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            for (int row = 0; row < 16; ++row) EXPECT_NE(canvas.Pixel(x, y), RowColour(row));
}

TEST(ButtonImage, KeyColourComesFromTheTopLeftPixelAndStays) {
    const COLORREF key = RGB(255, 0, 0), body = RGB(0, 0, 255), fill = RGB(0, 255, 0);
    HBITMAP bitmap = MakeBitmap(8, 8, [&](int x, int y) { return (x == 0 || y == 0) ? key : body; });
    CButtonImage image;
    ASSERT_TRUE(image.SetImage(bitmap, FEI_BITMAP | FEI_OWNED));
    Canvas canvas(8, 8);
    CBrush brush;
    brush.CreateSolidBrush(fill);
    CSelection selection(canvas.dc(), brush);
    // No key has been set, so this first keyed draw reads pixel (0, 0) and stores its red. Pixels
    // of that colour come out in the brush selected into the target DC.
    image.Draw(canvas.dc(), 0, 0, 8, 8, FEI_KEYCOLOR);
    EXPECT_EQ(image.GetKeyColor(), key);
    EXPECT_EQ(canvas.Pixel(0, 0), fill);
    EXPECT_EQ(canvas.Pixel(3, 0), fill);
    EXPECT_EQ(canvas.Pixel(3, 3), body);

    // The corner changes colour; the key stays red for later draws.
    {
        // The block ends the selection before the next Draw, because a bitmap can be selected into
        // just one DC at a time.
        CCompatibleDC dc(canvas.dc());
        CSelection s(dc, bitmap);
        ::SetPixel(dc, 0, 0, body);
    }
    canvas.Fill(RGB(255, 255, 255));
    image.Draw(canvas.dc(), 0, 0, 8, 8, FEI_KEYCOLOR);
    EXPECT_EQ(image.GetKeyColor(), key);
    EXPECT_EQ(canvas.Pixel(0, 0), body);
    EXPECT_EQ(canvas.Pixel(3, 0), fill);
    // Grey and keyed: the key still shows the fill, the rest turns grey.
    canvas.Fill(RGB(255, 255, 255));
    image.Draw(canvas.dc(), 0, 0, 8, 8, FEI_KEYCOLOR | FEI_GRAY);
    EXPECT_EQ(canvas.Pixel(3, 0), fill);
    EXPECT_EQ(canvas.Pixel(3, 3), GrayColor(body));
}

TEST(ButtonImage, GreyStretchedAndEmbossedDraws) {
    const COLORREF body = RGB(200, 40, 10);
    HBITMAP bitmap = MakeBitmap(4, 4, [&](int, int) { return body; });
    CButtonImage image;
    ASSERT_TRUE(image.SetImage(bitmap, FEI_BITMAP | FEI_OWNED));
    Canvas canvas(12, 12, RGB(255, 255, 255));
    image.Draw(canvas.dc(), 2, 2, 8, 8, FEI_GRAY);
    EXPECT_EQ(canvas.Pixel(2, 2), GrayColor(body));
    EXPECT_EQ(canvas.Pixel(6, 6), RGB(255, 255, 255)) << "unstretched: 4x4 only";
    {
        // The original is untouched by the grey draw.
        CCompatibleDC dc(canvas.dc());
        CSelection s(dc, bitmap);
        EXPECT_EQ(::GetPixel(dc, 1, 1), body);
    }
    canvas.Fill(RGB(255, 255, 255));
    image.Draw(canvas.dc(), 2, 2, 8, 8, FEI_STRETCH);
    EXPECT_EQ(canvas.Pixel(9, 9), body);
    EXPECT_EQ(canvas.Pixel(10, 10), RGB(255, 255, 255));
    canvas.Fill(RGB(255, 255, 255));
    // The shadow shape covers 2 to 5 and the highlight 3 to 6. Where they overlap the shadow wins,
    // so (5, 5) is shadow and (6, 6) highlight.
    image.Draw(canvas.dc(), 2, 2, 8, 8, FEI_EMBOSS);
    EXPECT_EQ(canvas.Pixel(2, 2), ::GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(canvas.Pixel(5, 5), ::GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(canvas.Pixel(6, 6), ::GetSysColor(COLOR_BTNHIGHLIGHT)) << "the highlight one pixel right and down";
    EXPECT_EQ(canvas.Pixel(1, 1), RGB(255, 255, 255));
}

TEST(ButtonImage, GreyCopiesOfEveryDepth) {
    CButtonImage image;
    const COLORREF c = RGB(255, 0, 0);
    for (WORD bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        RGBQUAD table[256] = {};
        // RGBQUAD lists blue, green, red, so entry 1 is red. An 8-bit pixel holds an index into
        // this table, and the entry gives SetPixel an exact match; the other entries are black.
        table[1] = RGBQUAD{0, 0, 255, 0};
        CBitmap bitmap;
        void* pixels = nullptr;
        ASSERT_TRUE(bitmap.CreateDibSection(2, 2, bits, table, 256, &pixels));
        {
            CCompatibleDC dc(nullptr);
            CSelection s(dc, bitmap);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) ::SetPixel(dc, x, y, c);
        }
        CCompatibleDC screen(nullptr);
        CBitmap gray(image.MakeGrayCopy(screen, bitmap));
        ASSERT_TRUE(gray.valid());
        // Declared after gray, so it is destroyed first and the copy is no longer selected when
        // its wrapper deletes it.
        CSelection s(screen, gray);
        // 16 bits: grey of the 5-bit components (9 of 31), read back as 8 bits.
        COLORREF expected = bits == 16 ? RGB(74, 74, 74) : RGB(76, 76, 76);
        // Widening 9 of 31 to 8 bits gives 9 * 255 / 31 = 74, two below the 76 that full 8-bit
        // components give.
        EXPECT_EQ(::GetPixel(screen, 1, 1), expected);
    }
}

}  // namespace
