// What the project's Wine prefix set-up (scripts/wine-env) gives every program: code page 936
// for the ANSI functions, and the Marlett font, whose glyphs are the title bars' buttons
// (Wine draws them as the letters "0 1 r" when the prefix lacks it).
#include "framework/Gdi.h"

#include <windows.h>

#include <gtest/gtest.h>

TEST(Wine, AnsiCodePageIs936) { EXPECT_EQ(GetACP(), 936u); }

TEST(Wine, PrefixHasMarlettForTitleBarButtons) {
    CGdiObjectHandle font(::CreateFontA(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SYMBOL_CHARSET,
                                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                                        "Marlett"));
    ASSERT_TRUE(font);
    char face[LF_FACESIZE] = {};
    TEXTMETRICA metrics = {};
    {
        CCompatibleDC dc(nullptr);
        CSelection fontPick(dc, font.get());
        ::GetTextFaceA(dc, sizeof face, face);
        ::GetTextMetricsA(dc, &metrics);
    }
    EXPECT_STREQ(face, "Marlett");
    EXPECT_EQ(metrics.tmCharSet, SYMBOL_CHARSET);
}
