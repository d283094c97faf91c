// What the project's Wine prefixes give every window: the title bars' buttons are glyphs of
// the Marlett font, which Wine draws as the letters "0 1 r" when the prefix lacks it.
#include <windows.h>

#include <gtest/gtest.h>

TEST(Wine, PrefixHasMarlettForTitleBarButtons) {
    HFONT font = ::CreateFontA(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SYMBOL_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Marlett");
    ASSERT_NE(font, nullptr);
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, font);
    char face[LF_FACESIZE] = {};
    ::GetTextFaceA(dc, sizeof face, face);
    TEXTMETRICA metrics = {};
    ::GetTextMetricsA(dc, &metrics);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::DeleteObject(font);
    EXPECT_STREQ(face, "Marlett");
    EXPECT_EQ(metrics.tmCharSet, SYMBOL_CHARSET);
}
