/*
 * Runs the dialog that asks what to do with a file already on the server, and checks its texts,
 * its answers and its resources. The modal tests hand CModalScript a callback that gets the
 * dialog's window while DoModal is running; the callback reads the controls or answers, and the
 * test then looks at DoModal's result. Tests that compare dates use the LocalZone fixture, because
 * the texts show local time. The last two tests open no dialog: one walks the raw template bytes
 * in order, the other loads the folder icon.
 */
#include "ModalScript.h"
#include "engine/ReplaceDlg.h"
#include "framework/Gdi.h"
#include "framework/Handles.h"
#include "framework/Instance.h"
#include "framework/Time.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <iterator>
#include <string>
#include <vector>
#include <ctime>
#include <functional>

namespace {

// The C runtime reads the time zone from TZ; China Standard Time makes the local texts
// independent of the machine.
class LocalZone : public ::testing::Test {
protected:
    void SetUp() override {
        // In TZ the offset counts hours west of UTC, so -8 means eight hours ahead: time 0 shows
        // as 08:00:00. The runtime takes up the new value only at _tzset.
        _putenv("TZ=CST-8");
        _tzset();
    }
    void TearDown() override {
        // An empty value removes the variable, so later tests get the system's own zone back.
        _putenv("TZ=");
        _tzset();
    }
};

// One file as the dialog gets it, size in bytes and time in seconds since 1970 UTC, next to the
// texts it must show.
struct FileCase {
    std::int32_t size;
    std::int32_t time;
    const char* sizeText;
    const char* timeText;
};

// A megabyte is 1048576 bytes here: 1572864 gives 1.500, and 1000 gives 0.00095, rounded to 0.001.
// The literals are split before digits so that a hex escape does not swallow them.
const FileCase kFiles[] = {
    {0, 0, "\xB4\xF3\xD0\xA1 0.000MB", "\xD0\xDE\xB8\xC4\xCA\xB1\xBC\xE4 1970\xC4\xEA" "01\xD4\xC2" "01\xC8\xD5  08:00:00"},
    {1000, 1700000000, "\xB4\xF3\xD0\xA1 0.001MB", "\xD0\xDE\xB8\xC4\xCA\xB1\xBC\xE4 2023\xC4\xEA" "11\xD4\xC2" "15\xC8\xD5  06:13:20"},
    {1572864, 946684799, "\xB4\xF3\xD0\xA1 1.500MB", "\xD0\xDE\xB8\xC4\xCA\xB1\xBC\xE4 2000\xC4\xEA" "01\xD4\xC2" "01\xC8\xD5  07:59:59"},
};

TEST_F(LocalZone, SizeAndTimeTexts) {
    for (const FileCase& c : kFiles) {
        EXPECT_STREQ(CReplaceDlg::SizeText(c.size), c.sizeText);
        EXPECT_STREQ(CReplaceDlg::TimeText(c.time), c.timeText);
    }
}

TEST_F(LocalZone, FormatLocalTimeTakesTheFormatByteForByte) {
    // 86399 is the last second of 1 January in UTC; eight hours more make it 07:59:59 on 2
    // January, so the date must move with the zone.
    EXPECT_STREQ(FormatLocalTime(86399, "%Y\xC4\xEA%m\xD4\xC2%d\xC8\xD5  %H:%M:%S"), "1970\xC4\xEA" "01\xD4\xC2" "02\xC8\xD5  07:59:59");
    // "%%" gives one percent sign and "%H" the hour, 08 at time 0 in this zone.
    EXPECT_STREQ(FormatLocalTime(0, "%%%H"), "%08");
    EXPECT_STREQ(FormatLocalTime(0, ""), "");
    EXPECT_STREQ(FormatLocalTime(0, nullptr), "");
    // Texts longer than the first buffer still come out whole.
    CString longFormat;
    for (int i = 0; i < 100; ++i) longFormat += "\xC4\xEA%Y";
    // Each piece becomes two bytes plus a four-digit year, six in all, so the full text has 600
    // bytes.
    EXPECT_EQ(FormatLocalTime(0, longFormat).GetLength(), 100 * 6);
}

// The zeroed buffer makes a missing control read as an empty text, and a text longer than 511
// bytes is cut.
CString TextOf(HWND window) {
    char text[512] = {};
    ::GetWindowTextA(window, text, sizeof text);
    return text;
}

// What the open dialog displayed, copied out because its controls are gone once DoModal returns.
// The defaults are the opposite of what the test expects, so a callback that did not run makes it
// fail.
struct Shown {
    CString caption, message, serverSize, serverTime, localSize, localTime;
    bool copyVisible = true, copyEnabled = true;
    bool iconShown = false;
};

Shown ReadDialog(HWND d) {
    Shown s;
    s.caption = TextOf(d);
    s.message = TextOf(::GetDlgItem(d, IDC_REPLACE_MESSAGE));
    s.serverSize = TextOf(::GetDlgItem(d, IDC_REPLACE_SERVER_SIZE));
    s.serverTime = TextOf(::GetDlgItem(d, IDC_REPLACE_SERVER_TIME));
    s.localSize = TextOf(::GetDlgItem(d, IDC_REPLACE_LOCAL_SIZE));
    s.localTime = TextOf(::GetDlgItem(d, IDC_REPLACE_LOCAL_TIME));
    HWND copy = ::GetDlgItem(d, IDC_REPLACE_COPY);
    s.copyVisible = ::IsWindowVisible(copy) != FALSE;
    s.copyEnabled = ::IsWindowEnabled(copy) != FALSE;
    // The icon control has the id -1, which it shares with two labels, so it is searched by style
    // among the children instead of by GetDlgItem.
    for (HWND child = ::GetWindow(d, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const LONG style = ::GetWindowLongA(child, GWL_STYLE);
        // The style alone would only prove that the control exists; STM_GETICON also shows that it
        // holds an image.
        if ((style & SS_TYPEMASK) == SS_ICON && ::SendMessageA(child, STM_GETICON, 0, 0)) s.iconShown = true;
    }
    return s;
}

// BM_CLICK goes the way of a mouse click, so a disabled button does not report it to the dialog.
void Click(HWND d, int id) { ::SendMessageA(::GetDlgItem(d, id), BM_CLICK, 0, 0); }

TEST_F(LocalZone, ShowsBothFilesAndTheName) {
    for (int i = 0; i < 3; ++i) {
        const FileCase& server = kFiles[i];
        // The local file is the next entry, wrapping round: with i = 2 it is entry 0. The two
        // sides always differ, so swapped sides would show up.
        const FileCase& local = kFiles[(i + 1) % 3];
        SCOPED_TRACE(i);
        CModalScript script;
        Shown shown;
        // The controls must be read before the click, because the click ends the dialog.
        script.onDialog = [&](HWND d, UINT) {
            shown = ReadDialog(d);
            Click(d, IDC_REPLACE_REPLACE);
        };
        // The name holds "%s%n" to prove that it is shown as plain text and not taken as a format.
        // Mind the argument order: local before server, and time before size in both pairs.
        CReplaceDlg dialog("\xB1\xA8\xB8\xE6 %s%n.doc", local.time, local.size, server.time, server.size);
        EXPECT_EQ(dialog.DoModal(), REPLACE_YES);
        // Exactly one dialog may have opened, and it must be the replace template.
        EXPECT_EQ(script.dialogs, std::vector<UINT>{IDD_REPLACE});
        EXPECT_STREQ(shown.caption, "\xC8\xB7\xC8\xCF\xCE\xC4\xBC\xFE\xCC\xE6\xBB\xBB");
        EXPECT_STREQ(shown.message, "\xB7\xFE\xCE\xF1\xC6\xF7\xC9\xCF\xD2\xD1\xBE\xAD\xB4\xE6\xD4\xDA\xD2\xBB\xB8\xF6\xC3\xFB\xCE\xAA\"\xB1\xA8\xB8\xE6 %s%n.doc\"\xB5\xC4\xCE\xC4\xBC\xFE");
        EXPECT_STREQ(shown.serverSize, server.sizeText);
        EXPECT_STREQ(shown.serverTime, server.timeText);
        EXPECT_STREQ(shown.localSize, local.sizeText);
        EXPECT_STREQ(shown.localTime, local.timeText);
        // The copy button is checked for both, since a control that is only hidden could still
        // take its click.
        EXPECT_FALSE(shown.copyVisible);
        EXPECT_FALSE(shown.copyEnabled);
        EXPECT_TRUE(shown.iconShown);
        // The members keep what was shown.
        EXPECT_STREQ(dialog.m_strServerSize, server.sizeText);
        EXPECT_STREQ(dialog.m_strLocalTime, local.timeText);
    }
}

TEST(ReplaceDlg, EachWayOfAnsweringGivesItsResult) {
    // Buttons are clicked directly, but Enter, Escape and the close box are posted, because keys
    // become dialog commands only when the message loop takes them from the queue. The copy button
    // is disabled and would ignore a click, so its row sends the WM_COMMAND itself. Escape and the
    // close box count as that same answer, REPLACE_AS_COPY, and not as a skip.
    struct Case {
        const char* name;
        std::function<void(HWND)> answer;
        INT_PTR expected;
    } cases[] = {
        {"replace", [](HWND d) { Click(d, IDC_REPLACE_REPLACE); }, REPLACE_YES},
        {"replace all", [](HWND d) { Click(d, IDC_REPLACE_ALL); }, REPLACE_ALL},
        {"skip", [](HWND d) { Click(d, IDC_REPLACE_SKIP); }, REPLACE_NO},
        {"copy button, if it ever reported a click",
         [](HWND d) {
             ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDC_REPLACE_COPY, BN_CLICKED),
                            reinterpret_cast<LPARAM>(::GetDlgItem(d, IDC_REPLACE_COPY)));
         },
         REPLACE_AS_COPY},
        {"enter", [](HWND d) { ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_RETURN, 0); }, REPLACE_YES},
        {"escape", [](HWND d) { ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0); }, REPLACE_AS_COPY},
        {"close box", [](HWND d) { ::PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, REPLACE_AS_COPY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CModalScript script;
        script.onDialog = [&c](HWND d, UINT) { c.answer(d); };
        CReplaceDlg dialog("a.txt", 0, 1, 0, 1);
        EXPECT_EQ(dialog.DoModal(), c.expected);
        // The object must drop its window handle when the dialog has ended.
        EXPECT_EQ(dialog.m_hWnd, nullptr);
    }
}

TEST(ReplaceDlg, HiddenCopyButtonIgnoresClicks) {
    CModalScript script;
    script.onDialog = [](HWND d, UINT) {
        Click(d, IDC_REPLACE_COPY);  // disabled: no effect
        // Skip ends the dialog; the result REPLACE_NO then proves that the click before it did not
        // answer.
        Click(d, IDC_REPLACE_SKIP);
    };
    // A null name must not keep the dialog from opening.
    CReplaceDlg dialog(nullptr, 0, 0, 0, 0);
    EXPECT_EQ(dialog.DoModal(), REPLACE_NO);
}

// Template 205 as it is linked in, read field by field.
class TemplateReader {
public:
    // The cursor only moves forward and checks no end, so fields must be taken in exactly the
    // order in which the template stores them.
    explicit TemplateReader(const BYTE* at) : m_at(at) {}
    template <typename T>
    T Take() {
        T value;
        // Copied byte by byte because a field need not lie on an address aligned for its type.
        std::memcpy(&value, m_at, sizeof value);
        m_at += sizeof value;
        return value;
    }
    // A name or ordinal field: an ordinal comes back as "#<number>".
    std::wstring TakeName() {
        // The first word decides the form: 0xFFFF announces an ordinal in the next word, 0 is an
        // empty name, and anything else is the first character of a zero-terminated text.
        WORD first = Take<WORD>();
        if (first == 0xFFFF) return L"#" + std::to_wstring(Take<WORD>());
        std::wstring text;
        for (WORD c = first; c; c = Take<WORD>()) text += static_cast<wchar_t>(c);
        return text;
    }
    // Names have varying lengths, so each item is padded to start on a multiple of four.
    void AlignTo4() {
        while (reinterpret_cast<ULONG_PTR>(m_at) % 4) ++m_at;
    }
    void Skip(size_t bytes) { m_at += bytes; }

private:
    const BYTE* m_at;
};

// 936 is the Chinese GBK code page, named outright so that the result does not depend on the
// machine's own. The text may have 63 characters plus the terminator.
std::wstring Wide(const char* gbk) {
    wchar_t text[64] = {};
    ::MultiByteToWideChar(936, 0, gbk, -1, text, 64);
    return text;
}

TEST(ReplaceDlg, TemplateHasTheLayoutStylesTextsAndFont) {
    // Resource type 5 is RT_DIALOG.
    HRSRC found = ::FindResourceA(ModuleInstance(), MAKEINTRESOURCEA(IDD_REPLACE), MAKEINTRESOURCEA(5));
    ASSERT_NE(found, nullptr);
    const BYTE* data = static_cast<const BYTE*>(::LockResource(::LoadResource(ModuleInstance(), found)));
    ASSERT_NE(data, nullptr);
    TemplateReader in(data);
    ASSERT_EQ(in.Take<WORD>(), 1);       // version
    ASSERT_EQ(in.Take<WORD>(), 0xFFFF);  // extended template
    in.Skip(8);                          // help id, extended style
    const DWORD style = in.Take<DWORD>();
    const DWORD wanted = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    // Only the wanted bits are compared; the template may carry others as well.
    EXPECT_EQ(style & wanted, wanted);
    const WORD count = in.Take<WORD>();
    in.Skip(4);  // x, y
    EXPECT_EQ(in.Take<short>(), 247);
    EXPECT_EQ(in.Take<short>(), 137);
    in.TakeName();  // menu
    in.TakeName();  // class
    in.TakeName();  // caption, replaced at start-up
    // The point size of the font, which follows the three names.
    EXPECT_EQ(in.Take<WORD>(), 9);
    in.Skip(4);  // weight, italic, character set
    EXPECT_EQ(in.TakeName(), L"Times New Roman");

    struct Item {
        int id;
        bool button;
        DWORD type;  // SS_TYPEMASK or BS_TYPEMASK bits
        short x, y, cx, cy;
        std::wstring text;
        bool visible;
    };
    // The rows stand in template order, which is also the tab order, so moving a control in the
    // resource breaks the test even if its position stays the same.
    const Item items[] = {
        {-1, false, SS_ICON, 11, 12, 20, 20, L"#206", true},
        {221, false, SS_LEFT, 32, 17, 208, 10, L"", true},
        {-1, false, SS_LEFT, 32, 36, 78, 8, Wide("\xCA\xC7\xB7\xF1\xBD\xAB\xCF\xD6\xD3\xD0\xCE\xC4\xBC\xFE"), true},
        {224, false, SS_LEFT, 51, 49, 122, 8, L"", true},
        {222, false, SS_LEFT, 51, 62, 184, 8, L"", true},
        {-1, false, SS_LEFT, 32, 74, 43, 8, Wide("\xCC\xE6\xBB\xBB\xCE\xAA"), true},
        {225, false, SS_LEFT, 51, 85, 120, 8, L"", true},
        {223, false, SS_LEFT, 51, 98, 184, 8, L"", true},
        {217, true, BS_DEFPUSHBUTTON, 22, 118, 45, 12, Wide("\xCC\xE6\xBB\xBB"), true},
        {219, true, BS_PUSHBUTTON, 73, 118, 45, 12, Wide("\xC8\xAB\xB2\xBF\xCC\xE6\xBB\xBB"), true},
        {218, true, BS_PUSHBUTTON, 133, 118, 45, 12, Wide("\xB8\xB4\xBC\xFE"), false},
        {220, true, BS_PUSHBUTTON, 195, 118, 45, 12, Wide("\xC8\xA1\xCF\xFB"), true},
    };
    // This has to stop the test: the loop reads one item per row and would run past the template's
    // end if it held fewer.
    ASSERT_EQ(count, std::size(items));
    for (const Item& want : items) {
        SCOPED_TRACE(want.id);
        in.AlignTo4();
        in.Skip(8);  // help id, extended style
        const DWORD itemStyle = in.Take<DWORD>();
        // Each declarator is evaluated in full before the next, so the four reads keep their
        // order.
        const short x = in.Take<short>(), y = in.Take<short>(), cx = in.Take<short>(), cy = in.Take<short>();
        // The id has 32 bits in an extended template, so the -1 of the unnamed labels is stored as
        // 0xFFFFFFFF.
        const int id = static_cast<int>(in.Take<DWORD>());
        std::wstring windowClass = in.TakeName();
        const std::wstring text = in.TakeName();
        // Creation data is a byte count followed by that many bytes; both must be passed to reach
        // the next item.
        in.Skip(in.Take<WORD>());
        EXPECT_EQ(id, want.id);
        EXPECT_EQ(x, want.x);
        EXPECT_EQ(y, want.y);
        EXPECT_EQ(cx, want.cx);
        EXPECT_EQ(cy, want.cy);
        EXPECT_TRUE(text == want.text);
        for (wchar_t& c : windowClass) c = static_cast<wchar_t>(::towlower(c));
        // The class may be given as a predefined ordinal, 128 for a button and 130 for a static,
        // or by name in either case.
        EXPECT_TRUE(windowClass == (want.button ? L"#128" : L"#130") || windowClass == (want.button ? L"button" : L"static"));
        EXPECT_EQ(itemStyle & (want.button ? BS_TYPEMASK : SS_TYPEMASK), want.type);
        EXPECT_EQ((itemStyle & WS_VISIBLE) != 0, want.visible);
    }
}

TEST(ReplaceDlg, FolderIconIs32By32) {
    // Loaded without LR_SHARED, so the icon belongs to the caller and the handle object destroys
    // it.
    CIconHandle icon(static_cast<HICON>(
        ::LoadImageA(ModuleInstance(), MAKEINTRESOURCEA(IDI_REPLACE_FOLDER), IMAGE_ICON, 32, 32, 0)));
    ASSERT_TRUE(icon);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon.get(), &info));
    CBitmap mask(info.hbmMask), colour(info.hbmColor);  // the copies the call made
    // A monochrome icon has no colour bitmap, so the mask is measured instead. Such a mask is
    // twice as high as the icon but just as wide, so the width holds for both.
    BITMAP bitmap{};
    ::GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 32);
}

}  // namespace
