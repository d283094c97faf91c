/*
 * Drives an edit control with a browse button in its frame by sending it the messages Windows
 * would send, and checks its flags, texts, painting and the notices its parent gets. Box creates
 * the control inside a NotifyParent, which records those notices. The button lies outside the
 * client area, so a press on it arrives as a non-client message with a screen point, while the
 * captured moves and the release that follow carry client points. Setting cancelBrowse on the
 * parent ends a browse before a dialog opens; where dialogs do open, a CModalScript callback
 * closes them from inside the modal loop.
 */
#include "WidgetTestSupport.h"
#include "framework/Dialog.h"
#include "framework/Exceptions.h"
#include "widgets/BrowseFace.h"
#include "widgets/ButtonImage.h"
#include "widgets/FECFileDialog.h"
#include "widgets/FileEditCtrl.h"
#include "widgets_test_ids.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using zkw::Canvas;
using zkw::NotifyParent;

const DWORD kPlain = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;

struct Box {
    // Declared before the control so that it is built first and destroyed last: the control needs
    // a living parent window when it is created and while it goes away.
    NotifyParent parent;
    CFileEditCtrl box;
    explicit Box(DWORD flags = FEF_OPEN, DWORD style = kPlain, int height = 20, DWORD exStyle = 0) {
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow. After a failed creation the test therefore goes on and reports further failures.
        EXPECT_TRUE(box.CreateBox(flags, exStyle, "", style, RECT{10, 10, 210, 10 + height}, parent, 201));
    }
    POINT ButtonScreenPoint() const {
        // GetBrowseRect counts from the window's corner, so adding the window's screen position
        // gives the middle of the button on the screen. For the default box that is 192, 10 from
        // the corner.
        RECT window{}, button = box.GetBrowseRect();
        ::GetWindowRect(box, &window);
        return POINT{window.left + (button.left + button.right) / 2, window.top + (button.top + button.bottom) / 2};
    }
    // Takes the point by value, so the conversion leaves the caller's screen point unchanged. The
    // middle of the default button comes out at x 192, beyond the 184 pixels of client width, just
    // as a captured mouse message would report it.
    LPARAM AsClient(POINT screen) const {
        ::ScreenToClient(box, &screen);
        return MAKELPARAM(screen.x, screen.y);
    }
    static LPARAM AsScreen(POINT screen) { return MAKELPARAM(screen.x, screen.y); }
    LPARAM TextPoint() const { return MAKELPARAM(5, 5); }
};

// The automatic width is four fifths of the client height, rounded down: 20 gives 16, and 19 gives
// 15.2, so 15. In the last case a 24-pixel box loses 2 pixels to the edge at top and bottom,
// leaving 20 and again a width of 16, set 2 pixels in from the right.
TEST(FileEditCtrl, ButtonWidthFollowsTheClientHeight) {
    struct Case {
        int height;
        DWORD flags;
        DWORD style;
        RECT expected;  // button rectangle, relative to the window
        DWORD exStyle;
    } cases[] = {
        {20, FEF_OPEN, kPlain, {184, 0, 200, 20}},
        {19, FEF_OPEN, kPlain, {185, 0, 200, 19}},
        {20, FEF_OPEN | FEF_BTNLEFT, kPlain, {0, 0, 16, 20}},
        {24, FEF_FOLDER, kPlain, {182, 2, 198, 22}, WS_EX_CLIENTEDGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " flags " << c.flags);
        Box b(c.flags, c.style, c.height, c.exStyle);
        RECT r = b.box.GetBrowseRect();
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
        RECT client{};
        b.box.GetClientRect(&client);
        EXPECT_EQ(client.right, (c.exStyle ? 196 : 200) - b.box.GetBrowseWidth());
    }
    Box b;
    EXPECT_EQ(b.box.SetBrowseWidth(22), 16);
    EXPECT_EQ(b.box.GetBrowseWidth(), 22);
    EXPECT_EQ(b.box.GetBrowseRect().left, 178);
    // Each call returns the width in force before it, and -1 goes back to the automatic width. The
    // resize at the end relies on this: with 22 still set, the width would not become 30 * 4 / 5 =
    // 24.
    EXPECT_EQ(b.box.SetBrowseWidth(-1), 22);
    EXPECT_EQ(b.box.GetBrowseWidth(), 16);
    // The side moves with the flag; the hit test answers for the button.
    ASSERT_TRUE(b.box.ChangeBoxFlags(0, FEF_BTNLEFT));
    EXPECT_EQ(b.box.GetBrowseRect().left, 0);
    POINT p = b.ButtonScreenPoint();
    // With HTBORDER Windows treats the button as part of the frame, so its clicks come as
    // non-client messages carrying that code, the form in which the press tests send them.
    EXPECT_EQ(b.box.SendMessage(WM_NCHITTEST, 0, Box::AsScreen(p)), HTBORDER);
    // Resizing lays the frame out again.
    ::SetWindowPos(b.box, nullptr, 0, 0, 200, 30, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(b.box.GetBrowseWidth(), 24);
}

TEST(FileEditCtrl, FlagCombinationsAreRefusedOrApplied) {
    NotifyParent parent;
    {
        CFileEditCtrl refused;
        EXPECT_FALSE(refused.CreateBox(FEF_MULTI, 0, "", kPlain, RECT{0, 0, 100, 20}, parent, 201));
        EXPECT_EQ(refused.m_hWnd, nullptr);
        EXPECT_EQ(::GetDlgItem(parent, 201), nullptr);
    }
    Box b(FEF_OPEN | FEF_MULTI);
    // A box needs one of folder, open or save, and FEF_MULTI does not count as a mode. A refusal
    // must leave the flags in force as they were, not half changed.
    for (DWORD bad : {FEF_FOLDER | FEF_OPEN, FEF_OPEN | FEF_SAVE, FEF_MULTI, FEF_FOLDER | FEF_SAVE, DWORD(0)}) {
        EXPECT_FALSE(b.box.SetBoxFlags(bad)) << bad;
        EXPECT_EQ(b.box.GetBoxFlags(), FEF_OPEN | FEF_MULTI);
    }
    // The first argument is taken out and the second put in as one change. Done in two steps it
    // would fail, since removing FEF_OPEN | FEF_MULTI alone leaves 0, which is refused.
    ASSERT_TRUE(b.box.ChangeBoxFlags(FEF_OPEN | FEF_MULTI, FEF_FOLDER));
    EXPECT_EQ(b.box.GetBoxFlags(), FEF_FOLDER);
    EXPECT_EQ(b.box.GetFileDialog(), nullptr);
    ASSERT_TRUE(b.box.ChangeBoxFlags(FEF_FOLDER, FEF_OPEN | FEF_MULTI));
    EXPECT_EQ(b.box.GetBoxFlags(), FEF_OPEN | FEF_MULTI);

    CFECFileDialog* dialog = b.box.GetFileDialog();
    ASSERT_NE(dialog, nullptr);
    // A reference into the live dialog, not a copy, so the checks after the next SetBoxFlags read
    // the updated flags. It holds as long as the box keeps this same dialog object, which is
    // checked there.
    const OPENFILENAMEA& ofn = dialog->m_ofn;
    EXPECT_TRUE(dialog->IsOpenMode());
    EXPECT_TRUE(ofn.Flags & OFN_FILEMUSTEXIST);
    EXPECT_TRUE(ofn.Flags & OFN_ALLOWMULTISELECT);
    EXPECT_TRUE(ofn.Flags & OFN_HIDEREADONLY);
    EXPECT_TRUE(ofn.Flags & OFN_NOCHANGEDIR);
    EXPECT_FALSE(ofn.Flags & OFN_NODEREFERENCELINKS);
    EXPECT_EQ(ofn.hwndOwner, b.box.m_hWnd);
    EXPECT_STREQ(ofn.lpstrTitle, "\xC7\xEB\xD1\xA1\xD4\xF1\xC4\xE3\xD2\xAA\xC9\xCF\xB4\xAB\xB5\xC4\xCE\xC4\xBC\xFE!");
    EXPECT_EQ(ofn.nMaxFile, 260u);

    ASSERT_TRUE(b.box.SetBoxFlags(FEF_SAVE | FEF_KEEPLINKS));
    EXPECT_EQ(b.box.GetFileDialog(), dialog) << "the dialog stays between file modes";
    EXPECT_FALSE(dialog->IsOpenMode());
    EXPECT_TRUE(ofn.Flags & OFN_OVERWRITEPROMPT);
    EXPECT_FALSE(ofn.Flags & OFN_ALLOWMULTISELECT);
    EXPECT_TRUE(ofn.Flags & OFN_NODEREFERENCELINKS);
    EXPECT_EQ(b.box.GetBoxFlags(), FEF_SAVE | FEF_KEEPLINKS);
    // The flags in force follow the dialog's own.
    dialog->m_ofn.Flags |= OFN_ALLOWMULTISELECT;
    EXPECT_EQ(b.box.GetBoxFlags(), FEF_SAVE | FEF_KEEPLINKS | FEF_MULTI);
}

TEST(FileEditCtrl, PressDraggedOffAndBack) {
    for (bool comesBack : {false, true}) {
        SCOPED_TRACE(comesBack ? "back on the button" : "released off the button");
        Box b;
        b.parent.cancelBrowse = true;  // a browse shows as FEN_BEFOREBROWSE, no dialog
        POINT on = b.ButtonScreenPoint();
        b.box.SendMessage(WM_NCLBUTTONDOWN, HTBORDER, Box::AsScreen(on));
        EXPECT_EQ(b.box.GetFaceState(), FEB_DOWN);
        EXPECT_EQ(::GetCapture(), b.box.m_hWnd);
        EXPECT_EQ(::GetFocus(), b.box.m_hWnd);
        // Off the button the face comes up again, but the press is not over: the capture stays, so
        // the move back can push it down once more.
        b.box.SendMessage(WM_MOUSEMOVE, 0, b.TextPoint());
        EXPECT_EQ(b.box.GetFaceState(), FEB_UP);
        LPARAM release = b.TextPoint();
        if (comesBack) {
            b.box.SendMessage(WM_MOUSEMOVE, 0, b.AsClient(on));
            EXPECT_EQ(b.box.GetFaceState(), FEB_DOWN);
            release = b.AsClient(on);
        }
        // The place of the release decides: over the button it starts one browse, elsewhere it
        // ends the press without one. The capture is given up in both cases.
        b.box.SendMessage(WM_LBUTTONUP, 0, release);
        EXPECT_EQ(b.box.GetFaceState(), FEB_UP);
        EXPECT_NE(::GetCapture(), b.box.m_hWnd);
        EXPECT_EQ(b.parent.Count(FEN_BEFOREBROWSE), comesBack ? 1 : 0);
    }
    // A double click on the button presses it too; a press elsewhere does nothing.
    Box b;
    b.parent.cancelBrowse = true;
    b.box.SendMessage(WM_NCLBUTTONDBLCLK, HTBORDER, Box::AsScreen(b.ButtonScreenPoint()));
    EXPECT_EQ(b.box.GetFaceState(), FEB_DOWN);
    b.box.SendMessage(WM_LBUTTONUP, 0, b.AsClient(b.ButtonScreenPoint()));
    EXPECT_EQ(b.parent.Count(FEN_BEFOREBROWSE), 1);
    b.box.SendMessage(WM_LBUTTONDOWN, 0, b.TextPoint());
    b.box.SendMessage(WM_LBUTTONUP, 0, b.TextPoint());
    EXPECT_EQ(b.parent.Count(FEN_BEFOREBROWSE), 1);
    // Losing the focus ends a press.
    b.box.SendMessage(WM_NCLBUTTONDOWN, HTBORDER, Box::AsScreen(b.ButtonScreenPoint()));
    ::SetFocus(b.parent);
    // The press is forgotten together with the focus, so the release that follows, although over
    // the button, is no click and the count stays at 1 from the double click.
    EXPECT_EQ(b.box.GetFaceState(), FEB_UP);
    b.box.SendMessage(WM_LBUTTONUP, 0, b.AsClient(b.ButtonScreenPoint()));
    EXPECT_EQ(b.parent.Count(FEN_BEFOREBROWSE), 1);
}

// Holds Ctrl down in the thread's key state for a scope.
struct CtrlHeld {
    BYTE saved[256];
    explicit CtrlHeld(bool down) {
        ::GetKeyboardState(saved);
        BYTE state[256];
        std::memcpy(state, saved, sizeof state);
        // The high bit marks a key as down. The false case clears it, so a Ctrl key really held
        // during the run cannot change the result. SendMessage runs the control's handler on this
        // same thread, which is why it sees this state.
        state[VK_CONTROL] = down ? 0x80 : 0;
        ::SetKeyboardState(state);
    }
    ~CtrlHeld() { ::SetKeyboardState(saved); }
};

TEST(FileEditCtrl, CtrlPeriodBrowsesInAReadOnlyBox) {
    Box b;
    b.parent.cancelBrowse = true;
    b.box.SetReadOnly(true);
    ASSERT_TRUE(b.box.IsReadOnly());
    struct Case {
        bool ctrl;
        WPARAM key;
        int browses;
    } cases[] = {{true, VK_OEM_PERIOD, 1}, {true, VK_DECIMAL, 1}, {false, VK_OEM_PERIOD, 0}, {false, VK_DECIMAL, 0},
                 {true, 'A', 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ctrl " << c.ctrl << " key " << c.key);
        b.parent.records.clear();
        CtrlHeld ctrl(c.ctrl);
        // Both period keys work with Ctrl, the main one and the one on the number pad, and being
        // read-only does not block them, because the key starts a browse and edits nothing itself.
        b.box.SendMessage(WM_KEYDOWN, c.key, 1);
        EXPECT_EQ(b.parent.Count(FEN_BEFOREBROWSE), c.browses);
    }
}

TEST(FileEditCtrl, ParentThatCancelsSeesNoDialog) {
    for (DWORD flags : {FEF_OPEN, FEF_FOLDER}) {
        Box b(flags);
        b.parent.cancelBrowse = true;
        CModalScript script;
        CDialogWatchdog watchdog;
        // A fallback for failure: a dialog that opens after all is closed with Cancel, so the test
        // fails on the recorded dialog and does not wait for a user.
        script.onDialog = [](HWND d, UINT) { zkw::PostClick(d, IDCANCEL); };
        b.box.RunBrowse();
        EXPECT_TRUE(script.dialogs.empty());
        EXPECT_EQ(b.parent.Count(FEN_BEFOREBROWSE), 1);
        EXPECT_EQ(b.parent.Count(FEN_AFTERBROWSE), 0);
    }
}

// The entries of the file dialog's type box.
std::vector<std::string> FileTypes(HWND dialog) {
    HWND types = ::GetDlgItem(dialog, 0x470);
    std::vector<std::string> items;
    int n = static_cast<int>(::SendMessageA(types, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char text[128] = {};
        ::SendMessageA(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

TEST(FileEditCtrl, HandedOverFilterStaysForTheNextBrowse) {
    Box b(FEF_OPEN | FEF_MULTI);
    std::vector<std::vector<std::string>> shown;
    CModalScript script;
    CDialogWatchdog watchdog;
    // Runs while RunBrowse is still inside the dialog's modal loop. The types are read first, and
    // the click is posted, so the dialog handles it after this callback has returned.
    script.onDialog = [&](HWND d, UINT id) {
        if (id == ZK_MODAL_FILE_DIALOG) shown.push_back(FileTypes(d));
        zkw::PostClick(d, IDCANCEL);
    };
    b.box.RunBrowse();  // the default filter
    b.parent.filterToHand = "files (*.doc)|*.doc||";
    b.box.RunBrowse();
    b.parent.filterToHand = nullptr;
    b.box.RunBrowse();
    ASSERT_FALSE(watchdog.Fired());
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], std::vector<std::string>{"all files(*.*)"});
    EXPECT_EQ(shown[1], std::vector<std::string>{"files (*.doc)"});
    EXPECT_EQ(shown[2], std::vector<std::string>{"files (*.doc)"});
    const CString& filter = b.box.GetDlgFilter();
    // The length counts the inner NULs: 13 for the name, 5 for the pattern, one NUL after each and
    // one to close the list, 21 in all. The bytes are compared with memcmp because a string
    // comparison would stop at the first NUL.
    ASSERT_EQ(filter.GetLength(), 21);
    EXPECT_EQ(std::memcmp(filter.GetString(), "files (*.doc)\0*.doc\0\0", 21), 0);
    // Every cancelled browse told the parent, without a text.
    EXPECT_EQ(b.parent.Count(FEN_AFTERBROWSE), 3);
    for (const auto& r : b.parent.records) EXPECT_TRUE(r.code != FEN_AFTERBROWSE || !r.hadText);
}

// Only "|" characters separate the filter: the trail byte 0x7C of a double-byte character
// stays (code page 936: 81 7C and 83 7C are two such characters, CE C4 BC FE is "file").
TEST(FileEditCtrl, FilterSplitsAtBarsAndKeepsDoubleByteCharacters) {
    struct Case {
        const char* handed;
        std::vector<std::string> types;  // the dialog's type box
        // Built with an explicit length, since a plain literal would end at its first NUL. In the
        // first case the name takes 12 bytes and the pattern 4, with a NUL after each and one at
        // the end, which makes 19.
        std::string form;                // the dialog's NUL-separated filter
    } cases[] = {
        {"files (*.\x81\x7C)|*.\x81\x7C||", {"files (*.\x81\x7C)"},
         std::string("files (*.\x81\x7C)\0*.\x81\x7C\0\0", 19)},
        {"files (*.\x83\x7C)|*.\x83\x7C|files (*.txt)|*.txt||", {"files (*.\x83\x7C)", "files (*.txt)"},
         std::string("files (*.\x83\x7C)\0*.\x83\x7C\0files (*.txt)\0*.txt\0\0", 39)},
        {"\xCE\xC4\xBC\xFE (*.\x81\x7C\x83\x7C)|*.\x81\x7C\x83\x7C||", {"\xCE\xC4\xBC\xFE (*.\x81\x7C\x83\x7C)"},
         std::string("\xCE\xC4\xBC\xFE (*.\x81\x7C\x83\x7C)\0*.\x81\x7C\x83\x7C\0\0", 22)},
        {"\xCE\xC4|*.\xCE\xC4||", {"\xCE\xC4"}, std::string("\xCE\xC4\0*.\xCE\xC4\0\0", 9)},
        {"files (*.doc)|*.doc||", {"files (*.doc)"}, std::string("files (*.doc)\0*.doc\0\0", 21)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handed);
        // A new box for each case, because a filter once handed over stays with its box and could
        // hide a failure in the next case.
        Box b(FEF_OPEN | FEF_MULTI);
        std::vector<std::vector<std::string>> shown;
        CModalScript script;
        CDialogWatchdog watchdog;
        script.onDialog = [&](HWND d, UINT id) {
            if (id == ZK_MODAL_FILE_DIALOG) shown.push_back(FileTypes(d));
            zkw::PostClick(d, IDCANCEL);
        };
        b.parent.filterToHand = c.handed;
        b.box.RunBrowse();
        ASSERT_FALSE(watchdog.Fired());
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], c.types);
        const CString& filter = b.box.GetDlgFilter();
        EXPECT_EQ(std::string(filter.GetString(), static_cast<size_t>(filter.GetLength())), c.form);
    }
}

// A drop of files as the shell makes it, built in memory.
HDROP MakeDrop(const std::vector<CString>& paths) {
    // Starts at 1 for the NUL that closes the whole list; each path then adds its own length and
    // its own NUL.
    size_t chars = 1;
    for (const CString& p : paths) chars += p.GetLength() + 1;
    // GHND zeroes the memory, so the closing NUL is in place without being written. One byte per
    // character is enough because fWide is FALSE.
    HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + chars);
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = FALSE;
    char* out = reinterpret_cast<char*>(drop + 1);
    for (const CString& p : paths) {
        std::memcpy(out, p.GetString(), p.GetLength() + 1);
        out += p.GetLength() + 1;
    }
    ::GlobalUnlock(memory);
    // By the shell's convention the receiver of WM_DROPFILES releases this block with DragFinish,
    // so the tests do not free it.
    return static_cast<HDROP>(memory);
}

TEST(FileEditCtrl, DroppedFilesMakeOneText) {
    // Two folders are needed because the text shortens paths by folder: the first path is written
    // in full, later ones below its folder lose that part, and one from elsewhere, such as x.doc
    // in e, stays complete.
    CTempFolder d, e;
    CString a = d.Write("a.txt", "x").c_str(), bFile = d.Write("b.txt", "x").c_str(), c = d.Write("c.txt", "x").c_str(),
            x = e.Write("x.doc", "x").c_str();
    CString y = (d.MakeFolder("sub") + "\\y.doc").c_str();
    d.Write("sub\\y.doc", "x");
    // The shortcut and its target lie in different folders, so the text shows which one was used:
    // sub\y.doc when the link is resolved, y.lnk when it is kept.
    CString link = (d / "y.lnk").c_str();
    ASSERT_TRUE(zkw::MakeShortcut(link, y));
    struct Case {
        const char* name;
        DWORD flags;
        std::vector<CString> dropped;
        CString text;
    } cases[] = {
        {"single file mode takes the first", FEF_OPEN, {a, bFile, c}, a},
        {"several files", FEF_OPEN | FEF_MULTI, {a, bFile, c, x}, a + "; b.txt; c.txt; " + x},
        {"sub-folder keeps its part", FEF_OPEN | FEF_MULTI, {a, y}, a + "; sub\\y.doc"},
        {"shortcut resolved", FEF_OPEN | FEF_MULTI, {a, link}, a + "; sub\\y.doc"},
        {"shortcut kept", FEF_OPEN | FEF_MULTI | FEF_KEEPLINKS, {a, link}, a + "; y.lnk"},
        {"save mode takes all", FEF_SAVE, {a, bFile}, a + "; b.txt"},
        {"folder mode takes the first", FEF_FOLDER, {d.Path().c_str(), e.Path().c_str()}, d.Path().c_str()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Box b(k.flags);
        b.box.SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(k.dropped)));
        // An ASSERT, so that a missing notice ends the test before records.back() could be called
        // on an empty list.
        ASSERT_EQ(b.parent.Count(FEN_DROPPED), 1);
        EXPECT_STREQ(b.parent.records.back().text, k.text);
        EXPECT_STREQ(b.box.GetWindowText(), k.text);
    }
    // A parent that answers non-zero keeps the text as it was; a message without a drop
    // record changes nothing.
    Box b(FEF_OPEN | FEF_MULTI);
    b.box.SetWindowText("kept");
    b.box.SendMessage(WM_DROPFILES, 0);
    EXPECT_STREQ(b.box.GetWindowText(), "kept");
    EXPECT_EQ(b.parent.Count(FEN_DROPPED), 0);
    b.parent.dropResult = 1;
    b.box.SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({a, bFile})));
    EXPECT_STREQ(b.box.GetWindowText(), "kept");
    // Without a parent the box takes the text itself.
    CFileEditCtrl orphan;
    // Created as a popup because Windows does not create a WS_CHILD window without a parent.
    ASSERT_TRUE(orphan.CreateBox(FEF_OPEN | FEF_MULTI, 0, "", WS_POPUP, RECT{0, 0, 200, 20}, nullptr, 0));
    orphan.SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({a, bFile})));
    EXPECT_STREQ(orphan.GetWindowText(), a + "; b.txt");
}

TEST(FileEditCtrl, PathsAreReadBackFromTheText) {
    CTempFolder d;
    Box b(FEF_OPEN | FEF_MULTI);
    auto read = [&] {
        std::vector<std::string> out;
        // GetNextPath moves pos on to the following path and sets it to null after the last one,
        // which ends the loop.
        for (POSITION pos = b.box.GetFirstPathPos(); pos;) out.push_back(b.box.GetNextPath(pos).GetString());
        return out;
    };
    b.box.SetWindowText((d / "a.txt; b.txt").c_str());
    EXPECT_EQ(read(), (std::vector<std::string>{d / "a.txt", d / "b.txt"}));
    int end = b.box.GetWindowText().GetLength();
    b.box.SetSel(end, end);
    // The list has to follow the text as it now stands, so an edit that bypasses SetWindowText
    // must show up in the next read.
    b.box.ReplaceSel("; c.txt");  // typed, not set
    EXPECT_EQ(read().size(), 3u);
    ASSERT_TRUE(b.box.ChangeBoxFlags(FEF_MULTI, 0));
    EXPECT_EQ(read(), (std::vector<std::string>{d / "a.txt"}));
    ASSERT_TRUE(b.box.ChangeBoxFlags(FEF_OPEN, FEF_FOLDER | FEF_ENDSLASH));
    b.box.SetWindowText(d.Path().c_str());
    EXPECT_EQ(read(), (std::vector<std::string>{d.Path() + "\\"}));
    // Without a window the list stays as it was.
    CFileEditCtrl unbound;
    EXPECT_EQ(unbound.GetFirstPathPos(), nullptr);
}

TEST(FileEditCtrl, FacePaintsTheState) {
    Box b(FEF_OPEN, kPlain, 18);
    b.box.SetBrowseWidth(22);
    RECT r = b.box.GetBrowseRect();
    ASSERT_EQ(r.left, 178);
    auto print = [&](Canvas& canvas) {
        // The button belongs to the frame, so PRF_NONCLIENT is what brings it into the picture. At
        // 22x18 the first dot covers (6, 8) to (7, 9), and the 178 added in the checks is the
        // button's left edge, 200 - 22.
        b.box.SendMessage(WM_PRINT, reinterpret_cast<WPARAM>(canvas.dc()), PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND);
    };
    const COLORREF text = ::GetSysColor(COLOR_BTNTEXT);
    {
        Canvas canvas(200, 18, RGB(1, 2, 3));
        print(canvas);
        EXPECT_EQ(canvas.Pixel(178 + 6, 8), text);
        EXPECT_EQ(canvas.Pixel(178 + 16, 8), text);
        EXPECT_EQ(canvas.Pixel(178 + 7, 9), text);
    }
    b.parent.cancelBrowse = true;
    b.box.SendMessage(WM_NCLBUTTONDOWN, HTBORDER, Box::AsScreen(b.ButtonScreenPoint()));
    {
        Canvas canvas(200, 18, RGB(1, 2, 3));
        print(canvas);
        EXPECT_EQ(canvas.Pixel(178 + 6, 8), ::GetSysColor(COLOR_BTNFACE)) << "pressed: dots one pixel on";
        // Pressed, the first dot covers (7, 9) to (8, 10), so this pixel is a dot only in the
        // shifted position, while (6, 8) shows bare face.
        EXPECT_EQ(canvas.Pixel(178 + 8, 10), text);
    }
    b.box.SendMessage(WM_LBUTTONUP, 0, b.TextPoint());
    b.box.EnableWindow(false);
    EXPECT_EQ(b.box.GetFaceState(), FEB_DISABLED);
    {
        Canvas canvas(200, 18, RGB(1, 2, 3));
        print(canvas);
        EXPECT_EQ(canvas.Pixel(178 + 6, 8), ::GetSysColor(COLOR_BTNSHADOW));
        EXPECT_EQ(canvas.Pixel(178 + 8, 10), ::GetSysColor(COLOR_BTNHIGHLIGHT));
    }
    b.box.EnableWindow(true);
    EXPECT_EQ(b.box.GetFaceState(), FEB_UP);

    // The panel's look: an owned 16x16 icon, centred.
    HICON icon = static_cast<HICON>(::LoadImageA(nullptr, MAKEINTRESOURCEA(32516), IMAGE_ICON, 16, 16, LR_SHARED));
    ASSERT_NE(icon, nullptr);
    // An icon loaded with LR_SHARED belongs to the system and must not be destroyed. The copy is a
    // separate handle that the box may destroy under FEI_OWNED.
    HICON copy = ::CopyIcon(icon);
    ASSERT_TRUE(b.box.SetFaceImage(copy, FEI_ICON | FEI_OWNED, FEI_NOKEYCOLOR));
    b.box.SetWindowText("C:\\upload\\a.txt; b.txt");
    Canvas canvas(200, 18, RGB(1, 2, 3));
    print(canvas);
    EXPECT_NE(canvas.Pixel(178 + 6, 8), text) << "no dots under the picture";
    EXPECT_TRUE(canvas.Save("path-box"));
    // Null takes the picture away. The return value is false here although the call did its work,
    // so it tells whether a picture is in place.
    EXPECT_FALSE(b.box.SetFaceImage(nullptr, 0, 0)) << "back to the dots";
    Canvas dots(200, 18, RGB(1, 2, 3));
    print(dots);
    EXPECT_EQ(dots.Pixel(178 + 6, 8), text);
    // A handle of the wrong kind is refused and the dots stay.
    EXPECT_FALSE(b.box.SetFaceImage(::CopyIcon(icon), FEI_OWNED, 0));
    Canvas refused(200, 18, RGB(1, 2, 3));
    print(refused);
    EXPECT_EQ(refused.Pixel(178 + 6, 8), text);
}

TEST(FileEditCtrl, TooltipsAnswerWithTheirTexts) {
    Box b(FEF_OPEN | FEF_BTNTIP | FEF_TEXTTIP);
    b.box.SetTextTip("\xC9\xCF\xB4\xAB");
    b.box.SendMessage(WM_MOUSEMOVE, 0, b.TextPoint());
    // The tooltip whose tools belong to the box.
    HWND tips = nullptr;
    // Tooltips are top-level windows and others may be open, so each is asked for tool 2 of this
    // box. The one that answers is the box's own, and setting tips ends the loop.
    for (HWND w = ::FindWindowExA(nullptr, nullptr, TOOLTIPS_CLASSA, nullptr); w && !tips;
         w = ::FindWindowExA(nullptr, w, TOOLTIPS_CLASSA, nullptr)) {
        TTTOOLINFOA probe{};
        probe.cbSize = TTTOOLINFOA_V2_SIZE;
        probe.hwnd = b.box;
        probe.uId = 2;
        if (::SendMessageA(w, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&probe))) tips = w;
    }
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(::SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0), 2);
    for (UINT id : {1u, 2u}) {
        // Sends the request a tooltip makes when it needs its text, so the answer can be checked
        // without waiting for it to appear. The tool's id in idFrom selects the button's text or
        // the one set above.
        NMTTDISPINFOA info{};
        info.hdr.hwndFrom = tips;
        info.hdr.idFrom = id;
        info.hdr.code = TTN_GETDISPINFOA;
        EXPECT_EQ(b.box.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info)), TRUE);
        EXPECT_STREQ(info.lpszText, id == 1 ? "Browse" : "\xC9\xCF\xB4\xAB");
    }
    // Tool 1 lies over the button, outside the client area.
    TTTOOLINFOA tool{};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.hwnd = b.box;
    tool.uId = 1;
    ASSERT_TRUE(::SendMessageA(tips, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&tool)));
    EXPECT_EQ(tool.rect.left, 184);
    EXPECT_EQ(tool.rect.right, 200);
    // A new frame layout drops the tooltip; it comes back on the next mouse message.
    b.box.SetBrowseWidth(30);
    EXPECT_FALSE(::IsWindow(tips));
}

TEST(FileEditCtrl, FlatLookRisesWithTheFocus) {
    Box b(FEF_OPEN | FEF_FLAT | FEF_FLATGRAY);
    EXPECT_EQ(b.box.GetFaceState() & FEB_FLAT, FEB_FLAT);
    b.box.SetFocus();
    EXPECT_EQ(b.box.GetFaceState() & FEB_FLAT, 0);
    ::SetFocus(b.parent);
    EXPECT_EQ(b.box.GetFaceState() & FEB_FLAT, FEB_FLAT);
    Canvas canvas(200, 20, RGB(1, 2, 3));
    b.box.SendMessage(WM_PRINT, reinterpret_cast<WPARAM>(canvas.dc()), PRF_NONCLIENT);
    // At 16 pixels wide the button has one-pixel dots, the first at x 3. The height of 20 puts
    // them at y 10, one lower than in an 18-pixel button.
    EXPECT_EQ(canvas.Pixel(184 + 3, 10), GrayColor(::GetSysColor(COLOR_BTNTEXT))) << "grey dots while flat";
    // The mouse over the box raises it and holds the capture until it leaves.
    b.box.SendMessage(WM_NCMOUSEMOVE, HTBORDER, Box::AsScreen(b.ButtonScreenPoint()));
    EXPECT_EQ(b.box.GetFaceState() & FEB_FLAT, 0);
    EXPECT_EQ(::GetCapture(), b.box.m_hWnd);
    b.box.SendMessage(WM_MOUSEMOVE, 0, b.TextPoint());
    EXPECT_EQ(::GetCapture(), b.box.m_hWnd);
    b.box.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(-50, -50));
    EXPECT_NE(::GetCapture(), b.box.m_hWnd);
    EXPECT_EQ(b.box.GetFaceState() & FEB_FLAT, FEB_FLAT);
    // With the flat look a click on the button arrives as a client message.
    b.parent.cancelBrowse = true;
    // While a window holds the capture, mouse messages reach it as client messages even over its
    // frame. The flat button must therefore find itself from the point, not from a hit-test code.
    b.box.SendMessage(WM_LBUTTONDOWN, 0, b.AsClient(b.ButtonScreenPoint()));
    EXPECT_EQ(b.box.GetFaceState() & FEB_DOWN, FEB_DOWN);
    b.box.SendMessage(WM_LBUTTONUP, 0, b.AsClient(b.ButtonScreenPoint()));
    EXPECT_EQ(b.parent.Count(FEN_BEFOREBROWSE), 1);
    ::SetFocus(b.parent);
    // The focus is given away first, because a focused box is raised anyway and would show nothing
    // about the flag.
    ASSERT_TRUE(b.box.ChangeBoxFlags(FEF_FLAT, 0));
    EXPECT_EQ(b.box.GetFaceState() & FEB_FLAT, 0);
}

class DataDialog : public CDialog {
public:
    DataDialog() : CDialog(IDD_WIDGETS_TEST_DIALOG) {}
    CFileEditCtrl box;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        // The exchange binds the control on its first run and is passed again on later ones, such
        // as UpdateData(true) below, where the same box is already bound and must be accepted.
        DDX_FileEditBox(pDX, IDC_WIDGETS_TEST_BOX, box, FEF_OPEN | FEF_MULTI);
    }
};

TEST(FileEditCtrl, DataExchangeBindsTheDialogsEdit) {
    DataDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_WIDGETS_TEST_DIALOG, nullptr));
    EXPECT_EQ(dialog.box.m_hWnd, dialog.GetDlgItem(IDC_WIDGETS_TEST_BOX));
    EXPECT_EQ(dialog.box.GetBoxFlags(), FEF_OPEN | FEF_MULTI);
    // The dialog creates the edit before the box is bound to it, so binding has to make Windows
    // work out the frame again; otherwise no room would be set aside for the button.
    EXPECT_GT(dialog.box.GetBrowseWidth(), 0) << "the frame was laid out with the button";
    dialog.box.SetWindowText("C:\\a.txt; b.txt");
    dialog.UpdateData(true);
    POSITION pos = dialog.box.GetFirstPathPos();
    ASSERT_NE(pos, nullptr);
    EXPECT_STREQ(dialog.box.GetNextPath(pos), "C:\\a.txt");
    EXPECT_STREQ(dialog.box.GetNextPath(pos), "C:\\b.txt");

    // A box that cannot be bound throws, as the data exchange's caller expects.
    CFileEditCtrl other;
    CDataExchange dx(&dialog, false);
    EXPECT_THROW(DDX_FileEditBox(&dx, 999, other, FEF_OPEN), CNotSupportedException);
    CFileEditCtrl refused;
    EXPECT_THROW(DDX_FileEditBox(&dx, IDC_WIDGETS_TEST_BOX, refused, FEF_OPEN), CNotSupportedException)
        << "already bound to another object";
    dialog.EndDialog(0);
}

// Passing TRUE to the base makes the object delete itself with its window. The destructor reports
// through a flag owned by the test, which can still be read once the object is gone.
class DeletionProbe : public CFileEditCtrl {
public:
    explicit DeletionProbe(bool* deleted) : CFileEditCtrl(TRUE), m_deleted(deleted) {}
    ~DeletionProbe() override { *m_deleted = true; }

private:
    bool* m_deleted;
};

TEST(FileEditCtrl, SelfDeletingBoxGoesWithItsWindow) {
    NotifyParent parent;
    bool deleted = false;
    // A bare pointer without a delete: destroying the window deletes the object, and a second
    // delete would free it twice.
    auto* box = new DeletionProbe(&deleted);
    ASSERT_TRUE(box->CreateBox(FEF_FOLDER, 0, "", kPlain, RECT{0, 0, 100, 20}, parent, 5));
    ::DestroyWindow(::GetDlgItem(parent, 5));
    EXPECT_TRUE(deleted);
    // A refused creation leaves the object to its caller.
    bool refusedDeleted = false;
    auto* refused = new DeletionProbe(&refusedDeleted);
    // No window came into being, so nothing would trigger the self-deletion. The caller still owns
    // the object and has to delete it, as done below.
    EXPECT_FALSE(refused->CreateBox(FEF_OPEN | FEF_FOLDER, 0, "", kPlain, RECT{0, 0, 100, 20}, parent, 6));
    EXPECT_FALSE(refusedDeleted);
    delete refused;
}

}  // namespace
