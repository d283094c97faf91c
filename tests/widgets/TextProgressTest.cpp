#include "WidgetTestSupport.h"
#include "widgets/TextProgressCtrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

using zkw::Canvas;
using zkw::TestWindow;

const COLORREF kBar = RGB(0, 200, 0);
const COLORREF kBk = RGB(255, 255, 255);
const COLORREF kText = RGB(0, 0, 255);

// Counts the paints of a window, with the area each is asked to paint, and its erases, by
// sitting in front of its procedure.
class PaintCounter {
public:
    explicit PaintCounter(HWND hwnd) : m_hwnd(hwnd) {
        ::SetPropA(hwnd, "zkwPaintCounter", this);
        m_previous = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PaintCounter::Proc)));
    }
    ~PaintCounter() {
        ::SetWindowLongPtrA(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previous));
        ::RemovePropA(m_hwnd, "zkwPaintCounter");
    }
    int paints = 0;
    std::vector<RECT> areas;
    int erases = 0;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = static_cast<PaintCounter*>(::GetPropA(hwnd, "zkwPaintCounter"));
        if (msg == WM_PAINT) {
            ++self->paints;
            RECT area{};
            ::GetUpdateRect(hwnd, &area, FALSE);
            self->areas.push_back(area);
        }
        if (msg == WM_ERASEBKGND) ++self->erases;
        return ::CallWindowProcA(self->m_previous, hwnd, msg, wParam, lParam);
    }
    HWND m_hwnd;
    WNDPROC m_previous;
};

struct Bar {
    TestWindow window;
    CTextProgressCtrl bar;
    explicit Bar(int width, int height = 20) {
        bar.SetBackgroundColor(kBk);
        bar.SetBarColor(kBar);
        bar.SetTextColor(kText);
        EXPECT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | PBS_SMOOTH, RECT{10, 10, 10 + width, 10 + height}, window, 0));
    }
    // The bar's picture, as a paint would show it.
    void Print(Canvas& canvas) { bar.SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()), PRF_CLIENT); }
};

// Position p of a..b reads floor(100 |p - a| / (b - a))% and fills floor(w |p - a| / (b - a))
// pixels of a bar w wide, for every int range; past the maximum the bar is full.
TEST(TextProgressCtrl, FilledWidthAndTextFollowRangeAndPosition) {
    const int kMin = INT_MIN, kMax = INT_MAX;
    struct Case {
        int min, max, pos, width;
        int filled;    // pixels of the bar colour in the top row
        int barWidth;  // the width SetPos works out
        const char* text;
    } cases[] = {
        {0, 100, 50, 200, 100, 100, "50%"},
        {0, 3, 1, 100, 33, 33, "33%"},
        {0, 3, 2, 100, 66, 66, "66%"},
        {0, 100, 29, 100, 29, 29, "29%"},
        {0, 100, 57, 100, 57, 57, "57%"},
        {0, 100, 58, 100, 58, 58, "58%"},
        {0, 100, 29, 300, 87, 87, "29%"},
        {0, 100, 0, 100, 0, 0, "0%"},
        {10, 20, 15, 200, 100, 100, "50%"},
        {10, 20, 5, 200, 100, 100, "50%"},  // below the minimum: as far above it
        {0, 100, 100, 150, 150, 150, "100%"},
        {0, 100, 120, 100, 100, 120, "120%"},
        {-100, 100, 0, 100, 50, 50, "50%"},
        {kMin, kMax, 0, 100, 50, 50, "50%"},  // 2^31 of 2^32 - 1
        {kMin, kMax, kMax, 150, 150, 150, "100%"},
        {kMin, kMax, kMin, 150, 0, 0, "0%"},
        {kMin, kMax, -1, 99, 49, 49, "49%"},
        {0, kMax, kMax - 1, 200, 199, 199, "99%"},
        {kMax - 10, kMax, kMax - 3, 100, 70, 70, "70%"},
        {kMin, kMin + 3, kMin + 1, 100, 33, 33, "33%"},
        {0, 1, kMax, 100, 100, kMax, "214748364700%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos << " of " << c.min << ".." << c.max << " at " << c.width);
        Bar b(c.width);
        b.bar.SetRange(c.min, c.max);
        b.bar.SetPos(c.pos);
        EXPECT_STREQ(b.bar.GetDisplayText(), c.text);
        EXPECT_EQ(b.bar.GetBarWidth(), c.barWidth);
        Canvas canvas(c.width, 20, RGB(1, 2, 3));
        b.Print(canvas);
        EXPECT_EQ(canvas.CountInRow(0, kBar), c.filled);
        EXPECT_EQ(canvas.CountInRow(0, kBk), c.width - c.filled);
        EXPECT_EQ(canvas.Count(RGB(1, 2, 3)), 0) << "every pixel is painted";
    }
}

TEST(TextProgressCtrl, TextTakesTheColourOfThePartItLiesOver) {
    Bar b(200);
    b.bar.SetPos(50);
    Canvas canvas(200, 20);
    b.Print(canvas);
    int overBar = 0, overEmpty = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 200; ++x) {
            COLORREF p = canvas.Pixel(x, y);
            if (x < 100 && p == b.bar.GetTextColorOverBar()) ++overBar;
            if (x >= 100 && p == kText) ++overEmpty;
            if (x < 100) {
                EXPECT_NE(p, kText) << x << "," << y;
            } else {
                EXPECT_NE(p, kBar) << x << "," << y;
            }
        }
    EXPECT_GT(overBar, 0);
    EXPECT_GT(overEmpty, 0);
}

TEST(TextProgressCtrl, RepaintsOnlyWhenTheFilledWidthChanges) {
    Bar b(50);
    b.bar.SetPos(10);
    PaintCounter counter(b.bar);
    ASSERT_TRUE(b.bar.IsWindowVisible());
    b.bar.SetPos(11);  // 5 pixels either way
    EXPECT_EQ(counter.paints, 0);
    EXPECT_STREQ(b.bar.GetDisplayText(), "11%");  // what the next paint would show
    b.bar.SetPos(12);  // 6 pixels
    EXPECT_EQ(counter.paints, 1);
    b.bar.SetPos(12);
    EXPECT_EQ(counter.paints, 1);
    // After a size change any position, even the same one, repaints.
    ::SetWindowPos(b.bar, nullptr, 0, 0, 50, 21, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::ValidateRect(b.bar, nullptr);
    int before = counter.paints;
    b.bar.SetPos(12);
    EXPECT_EQ(counter.paints, before + 1);
}

// The bar keeps its off-screen picture between paints: painted again at another position
// and size (smaller and larger), it shows what a new bar of that size would show.
TEST(TextProgressCtrl, RepaintAtAnotherSizeShowsWhatANewBarShows) {
    struct Step {
        int width, height, pos;
    } steps[] = {{200, 20, 80}, {120, 20, 30}, {300, 24, 65}, {300, 24, 100}, {90, 16, 5}};
    Bar kept(steps[0].width, steps[0].height);
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.pos << "% at " << step.width << "x" << step.height);
        ::SetWindowPos(kept.bar, nullptr, 0, 0, step.width, step.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        kept.bar.SetPos(step.pos);
        ::UpdateWindow(kept.bar);  // a real paint in between, through the window's own context
        Bar fresh(step.width, step.height);
        fresh.bar.SetPos(step.pos);
        Canvas keptPicture(step.width, step.height), freshPicture(step.width, step.height);
        kept.Print(keptPicture);
        fresh.Print(freshPicture);
        int different = 0;
        for (int y = 0; y < step.height; ++y)
            for (int x = 0; x < step.width; ++x) different += keptPicture.Pixel(x, y) != freshPicture.Pixel(x, y);
        EXPECT_EQ(different, 0);
        EXPECT_EQ(keptPicture.CountInRow(0, kBar), step.width * step.pos / 100);
    }
}

// What the window shows on screen, read back from its own context.
void ReadScreen(HWND hwnd, Canvas& canvas) {
    HDC screen = ::GetDC(hwnd);
    ::BitBlt(canvas.dc(), 0, 0, canvas.Width(), canvas.Height(), screen, 0, 0, SRCCOPY);
    ::ReleaseDC(hwnd, screen);
}

int DifferentPixels(const Canvas& a, const Canvas& b) {
    int different = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) different += a.Pixel(x, y) != b.Pixel(x, y);
    return different;
}

// A bar that keeps its picture shows on screen, after every position change, exactly what
// a new bar at that position shows: forwards, backwards, across the text, with its text
// changing and not, after a colour change and a size change, with a window text and none.
TEST(TextProgressCtrl, ScreenAfterEachPositionShowsWhatANewBarShows) {
    Bar kept(361, 21);  // inside the test window, so all of it is on screen
    kept.bar.SetRange(0, 97);
    ::UpdateWindow(kept.bar);
    struct Step {
        int pos;
        const char* text;  // window text; null: the percentage
        COLORREF barColour;
        int width;
    };
    std::vector<Step> steps;
    for (int pos = 0; pos <= 97; pos += 3) steps.push_back({pos, nullptr, kBar, 361});
    steps.push_back({50, nullptr, kBar, 361});
    steps.push_back({49, nullptr, kBar, 361});
    steps.push_back({20, nullptr, RGB(200, 0, 0), 361});
    steps.push_back({48, "\xC9\xCF\xB4\xAB", RGB(200, 0, 0), 361});  // "upload"
    steps.push_back({52, "\xC9\xCF\xB4\xAB", RGB(200, 0, 0), 361});
    steps.push_back({53, nullptr, RGB(200, 0, 0), 361});
    steps.push_back({60, nullptr, RGB(200, 0, 0), 233});
    steps.push_back({61, nullptr, RGB(200, 0, 0), 233});
    steps.push_back({97, nullptr, RGB(200, 0, 0), 233});
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.pos << " of 97 at " << step.width << (step.text ? " with text" : ""));
        kept.bar.SetBarColor(step.barColour);
        if (step.width != kept.bar.GetBarWidth()) {
            RECT rect{};
            ::GetClientRect(kept.bar, &rect);
            if (rect.right != step.width) {
                ::SetWindowPos(kept.bar, nullptr, 0, 0, step.width, 21, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                ::UpdateWindow(kept.bar);
            }
        }
        kept.bar.SetWindowText(step.text ? step.text : "");
        ::UpdateWindow(kept.bar);
        kept.bar.SetPos(step.pos);
        Bar fresh(step.width, 21);
        fresh.bar.SetBarColor(step.barColour);
        fresh.bar.SetRange(0, 97);
        fresh.bar.SetPos(step.pos);
        if (step.text) fresh.bar.SetWindowText(step.text);
        Canvas onScreen(step.width, 21), expected(step.width, 21);
        ReadScreen(kept.bar, onScreen);
        fresh.Print(expected);
        EXPECT_EQ(DifferentPixels(onScreen, expected), 0);
    }
}

// A paint of a part of the bar after a change that did not repaint (a new colour) leaves the
// rest showing the old colour; the next position change brings all of it up to date.
TEST(TextProgressCtrl, APartialPaintIsMadeGoodByTheNextRepaint) {
    Bar kept(200);
    kept.bar.SetPos(50);
    ::UpdateWindow(kept.bar);
    kept.bar.SetBarColor(RGB(200, 0, 0));
    RECT part{0, 0, 10, 20};
    ::InvalidateRect(kept.bar, &part, FALSE);
    ::UpdateWindow(kept.bar);
    kept.bar.SetPos(60);
    Bar fresh(200);
    fresh.bar.SetBarColor(RGB(200, 0, 0));
    fresh.bar.SetPos(60);
    Canvas onScreen(200, 20), expected(200, 20);
    ReadScreen(kept.bar, onScreen);
    fresh.Print(expected);
    EXPECT_EQ(DifferentPixels(onScreen, expected), 0);
}

// A position change repaints the columns the edge crossed and, when the text changed, the
// text's box; not the whole bar, and with nothing to erase.
TEST(TextProgressCtrl, RepaintCoversWhatChangedOnly) {
    struct Case {
        int from, to;
        bool textChanges;
    } cases[] = {
        // 1000 positions over 360 pixels: position p fills 0.36 p columns and reads p / 10 %.
        {100, 105, false},  // columns 36..37, "10%" still
        {600, 605, false},  // right of the text
        {500, 503, false},  // inside the text's box: that column only, its text redrawn in it
        {100, 400, true},   // "10%" -> "40%"
        {400, 100, true},   // backwards
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Bar b(360);  // inside the test window: all of it is on screen
        b.bar.SetRange(0, 1000);
        b.bar.SetPos(c.from);
        ::UpdateWindow(b.bar);
        PaintCounter recorder(b.bar);
        b.bar.SetPos(c.to);
        ASSERT_EQ(recorder.areas.size(), 1u);
        const RECT& area = recorder.areas[0];
        const int left = std::min(c.from, c.to) * 360 / 1000, right = std::max(c.from, c.to) * 360 / 1000;
        EXPECT_LE(area.left, left);
        EXPECT_GE(area.right, right);
        if (c.textChanges) {
            EXPECT_LE(area.left, 170);  // the text's box, about the middle
            EXPECT_GE(area.right, 190);
            EXPECT_LT(area.right - area.left, 360);
        } else {
            EXPECT_EQ(area.left, left);
            EXPECT_EQ(area.right, right);
        }
        EXPECT_EQ(recorder.erases, 0);
    }
}

TEST(TextProgressCtrl, EmptyRangeDrawsNothingAndCompletesThePaint) {
    Bar b(100);
    b.bar.SetRange(0, 0);
    EXPECT_EQ(b.bar.SetPos(0), 0);
    Canvas canvas(100, 20, RGB(1, 2, 3));
    b.Print(canvas);
    EXPECT_EQ(canvas.Count(RGB(1, 2, 3)), 100 * 20);
    b.bar.Invalidate();
    b.bar.UpdateWindow();
    EXPECT_FALSE(::GetUpdateRect(b.bar, nullptr, FALSE));
}

TEST(TextProgressCtrl, WindowTextReplacesThePercentage) {
    Bar b(200);
    b.bar.SetPos(30);
    b.bar.SetWindowText("\xC9\xCF\xB4\xAB");  // "upload"
    EXPECT_STREQ(b.bar.GetDisplayText(), "\xC9\xCF\xB4\xAB");
    EXPECT_STREQ(b.bar.GetWindowText(), "\xC9\xCF\xB4\xAB");
    char small[3] = {'x', 'x', 'x'};
    EXPECT_EQ(b.bar.SendMessage(WM_GETTEXT, sizeof small, reinterpret_cast<LPARAM>(small)), 2);
    EXPECT_STREQ(small, "\xC9\xCF");
    EXPECT_EQ(b.bar.SendMessage(WM_GETTEXT, 0, reinterpret_cast<LPARAM>(small)), 0);

    b.bar.UpdateWindow();
    b.bar.SetWindowText("\xC9\xCF\xB4\xAB");  // the same text: nothing to repaint
    EXPECT_FALSE(::GetUpdateRect(b.bar, nullptr, FALSE));
    b.bar.SetWindowText("abc");
    EXPECT_TRUE(::GetUpdateRect(b.bar, nullptr, FALSE));
    b.bar.SendMessage(WM_SETTEXT, 0, 0);  // null text empties it: the percentage again
    EXPECT_STREQ(b.bar.GetDisplayText(), "30%");
    EXPECT_STREQ(b.bar.GetWindowText(), "");
}

TEST(TextProgressCtrl, HiddenTextLeavesOnlyTheTwoParts) {
    Bar b(200);
    b.bar.SetShowText(FALSE);
    b.bar.SetPos(25);
    Canvas canvas(200, 20);
    b.Print(canvas);
    EXPECT_EQ(canvas.Count(kBar), 50 * 20);
    EXPECT_EQ(canvas.Count(kBk), 150 * 20);
}

TEST(TextProgressCtrl, PositionNeedsTheWindow) {
    CTextProgressCtrl bar;
    bar.SetRange(0, 10);
    bar.SetStep(2);
    EXPECT_EQ(bar.SetPos(5), -1);
    EXPECT_EQ(bar.GetPos(), 0);
    EXPECT_EQ(bar.StepIt(), -1);
    TestWindow window;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | PBS_SMOOTH, RECT{0, 0, 100, 20}, window, 0));
    EXPECT_EQ(bar.StepIt(), 0);
    EXPECT_EQ(bar.GetPos(), 2);
    EXPECT_STREQ(bar.GetDisplayText(), "20%");
}

TEST(TextProgressCtrl, PictureIsSaved) {
    Bar b(240, 22);
    b.bar.SetPos(50);  // the text straddles the border: both text colours show
    Canvas canvas(240, 22);
    b.Print(canvas);
    EXPECT_TRUE(canvas.Save("progress"));
}

}  // namespace
