// The real system pickers, opened through the path box and answered by the test.
#include "WidgetTestSupport.h"
#include "WindowSearch.h"
#include "widgets/FECFileDialog.h"
#include "widgets/FileEditCtrl.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using zkw::NotifyParent;

const int kFileNameField = 0x47C;  // the explorer-style dialog's file name box
const char kTitle[] = "\xC7\xEB\xD1\xA1\xD4\xF1\xC4\xE3\xD2\xAA\xC9\xCF\xB4\xAB\xB5\xC4\xCE\xC4\xBC\xFE!";

// A path box inside a parent that records its notifications. The parent is declared first because
// the box is created in it and, as members go in reverse order, must be destroyed before it.
// Creation is checked with EXPECT since a fatal ASSERT cannot be used in a constructor.
struct Box {
    NotifyParent parent;
    CFileEditCtrl box;
    explicit Box(DWORD flags, const char* text = "") {
        EXPECT_TRUE(box.CreateBox(flags, WS_EX_CLIENTEDGE, text, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                                  RECT{10, 10, 410, 34}, parent, 201));
    }
    // Gives the first such notification, or null if none has arrived, so tests check for null
    // before reading it. The pointer leads into the parent's records and must not outlive the Box.
    const NotifyParent::Record* After() const {
        for (const auto& r : parent.records)
            if (r.code == FEN_AFTERBROWSE) return &r;
        return nullptr;
    }
};

CString FolderOf(HWND dialog) {
    // Zero-filled, so a dialog that gives no answer yields an empty folder.
    char folder[MAX_PATH] = {};
    ::SendMessageA(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
    return folder;
}


TEST(Pickers, FolderChosenInThePickerOpenedAtTheBoxsFolder) {
    struct Case {
        DWORD flags;
        std::vector<const char*> unread;  // folders changed and not read since ("" is the top)
    } cases[] = {
        {FEF_FOLDER, {}},
        {FEF_FOLDER | FEF_ENDSLASH, {}},
        {FEF_FOLDER, {"outer"}},
        {FEF_FOLDER, {"", "outer"}},
        {FEF_FOLDER | FEF_ENDSLASH, {"", "outer", "outer\\chosen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", unread folders " << c.unread.size());
        // Not below the temporary folder: the tests that run beside this one keep changing it,
        // and a folder on the path that changes while the picker reads the path is missed.
        CTempFolder d("C:\\");
        d.MakeFolder("outer");
        CString sub = d.MakeFolder("outer\\chosen").c_str();
        // Marked only once both folders exist, because creating a folder changes the one above it.
        for (const char* folder : c.unread) ASSERT_TRUE(MakeUnreadSinceChanged(*folder ? d / folder : d.Path()));
        // The starting text ends in a backslash with or without FEF_ENDSLASH. Without the flag the
        // expected text has none, so an untouched box cannot pass for a chosen folder.
        Box b(c.flags, sub + "\\");
        CString openedAt;
        CModalScript script;
        CDialogWatchdog watchdog;
        // RunBrowse does not return until the picker closes, so the answer has to be set up
        // beforehand and is given from inside that call.
        script.onDialog = [&](HWND dialog, UINT id) {
            if (id != ZK_MODAL_FOLDER_PICKER) return;
            // The tree reaches its selection some time after the dialog appears. If "chosen" is
            // not selected within 8 seconds, openedAt takes whatever is and the comparison below
            // fails.
            PumpUntil([&] { return SelectedTreeText(dialog) == "chosen"; }, 8000);
            openedAt = SelectedTreeText(dialog).c_str();
            zkw::PostClick(dialog, IDOK);
        };
        b.box.RunBrowse();
        // The checks that follow presume that the script answered the picker, so the test stops
        // here if the watchdog had to step in.
        ASSERT_FALSE(watchdog.Fired());
        EXPECT_EQ(script.dialogs, std::vector<UINT>{ZK_MODAL_FOLDER_PICKER});
        EXPECT_STREQ(openedAt, "chosen");
        CString expected = (c.flags & FEF_ENDSLASH) ? sub + "\\" : sub;
        EXPECT_STREQ(b.box.GetWindowText(), expected);
        ASSERT_NE(b.After(), nullptr);
        EXPECT_TRUE(b.After()->hadText);
        EXPECT_STREQ(b.After()->text, expected);
        EXPECT_EQ(::GetFocus(), b.box.m_hWnd);
    }
}

TEST(Pickers, CancelledFolderPickerLeavesTheText) {
    Box b(FEF_FOLDER, "\\\\server\\share");  // a network path: the picker opens at its default
    CModalScript script;
    CDialogWatchdog watchdog;
    script.onDialog = [&](HWND dialog, UINT) { zkw::PostClick(dialog, IDCANCEL); };
    EXPECT_FALSE(b.box.PickFolder());
    ASSERT_FALSE(watchdog.Fired());
    EXPECT_STREQ(b.box.GetWindowText(), "\\\\server\\share");
    // Cancelling still sends the notification; hadText is what tells the parent that nothing was
    // chosen.
    ASSERT_NE(b.After(), nullptr);
    EXPECT_FALSE(b.After()->hadText);
}

TEST(Pickers, ThreeFilesChosenInTheFileDialog) {
    CTempFolder d;
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) d.Write(f, "x");
    Box b(FEF_OPEN | FEF_MULTI, (d / "a.txt").c_str());
    CString title, okText, folder, name;
    CModalScript script;
    CDialogWatchdog watchdog;
    script.onDialog = [&](HWND dialog, UINT id) {
        if (id != ZK_MODAL_FILE_DIALOG) return;
        char text[256] = {};
        ::GetWindowTextA(dialog, text, sizeof text);
        // Title, button, folder and name are read before the name field is overwritten below, so
        // they show what the box itself had set up.
        title = text;
        okText = zkw::ItemText(dialog, IDOK);
        folder = FolderOf(dialog);
        name = zkw::ItemText(dialog, kFileNameField);
        ::SendMessageA(dialog, CDM_SETCONTROLTEXT, kFileNameField,
                       reinterpret_cast<LPARAM>("\"a.txt\" \"b.txt\" \"c.txt\""));
        zkw::PostClick(dialog, IDOK);
    };
    b.box.RunBrowse();
    ASSERT_FALSE(watchdog.Fired());
    EXPECT_STREQ(title, kTitle);
    EXPECT_STREQ(okText, "OK");
    EXPECT_STREQ(folder, d.Path().c_str());
    EXPECT_STREQ(name, "a.txt");
    // Only the first name carries the folder; the others are in the same one and are written bare,
    // the short form that parses back to three full paths.
    CString expected = (d / "a.txt; b.txt; c.txt").c_str();
    EXPECT_STREQ(b.box.GetWindowText(), expected);
    ASSERT_NE(b.After(), nullptr);
    EXPECT_STREQ(b.After()->text, expected);
    EXPECT_EQ(b.box.GetFileDialog()->m_ofn.lpstrInitialDir, nullptr) << "reset after the run";
}

// Twelve names of 43 characters come to 516 even without separators, about twice MAX_PATH (260).
// The paths are read back from the box to show that none was lost or cut short.
TEST(Pickers, SelectionTooLongForTheNameBufferComesBackWhole) {
    CTempFolder d;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "a_rather_long_file_name_for_the_list_%02d.txt", i);
        names.push_back(name);
        d.Write(name, "x");
    }
    Box b(FEF_OPEN | FEF_MULTI, (d / names[0]).c_str());
    CModalScript script;
    CDialogWatchdog watchdog;
    script.onDialog = [&](HWND dialog, UINT id) {
        if (id != ZK_MODAL_FILE_DIALOG) return;
        HWND list = FindDescendant(dialog, WC_LISTVIEWA);
        // A failed ASSERT leaves only this callback, not the test, and the dialog then stays
        // without its click.
        ASSERT_NE(list, nullptr);
        LVITEMA item{};
        // The message changes just the state bits named in stateMask, and the item index -1
        // applies it to every item in the list.
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        ::SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
        zkw::PostClick(dialog, IDOK);
    };
    b.box.RunBrowse();
    ASSERT_FALSE(watchdog.Fired());
    std::vector<std::string> got;
    for (POSITION pos = b.box.GetFirstPathPos(); pos;) got.push_back(b.box.GetNextPath(pos).GetString());
    std::vector<std::string> expected;
    for (const std::string& n : names) expected.push_back(d / n);
    // The dialog may return the names in another order. The expected list is in order already,
    // since the two-digit numbers sort like text.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    ASSERT_NE(b.After(), nullptr);
    EXPECT_TRUE(b.After()->hadText);
}

// All twelve files are selected first and one name is typed over them afterwards. The order
// matters, because a change of selection rewrites the name field. The box must then hold file 07
// alone and not the long selection made before it.
TEST(Pickers, NameTypedAfterAnOverflowingSelectionWins) {
    CTempFolder d;
    for (int i = 0; i < 12; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "another_rather_long_file_name_in_a_list_%02d.txt", i);
        d.Write(name, "x");
    }
    Box b(FEF_OPEN | FEF_MULTI, (d / "another_rather_long_file_name_in_a_list_00.txt").c_str());
    CModalScript script;
    CDialogWatchdog watchdog;
    script.onDialog = [&](HWND dialog, UINT id) {
        HWND list = FindDescendant(dialog, WC_LISTVIEWA);
        ASSERT_NE(list, nullptr);
        LVITEMA item{};
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        ::SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
        ::SendMessageA(dialog, CDM_SETCONTROLTEXT, kFileNameField,
                       reinterpret_cast<LPARAM>("another_rather_long_file_name_in_a_list_07.txt"));
        zkw::PostClick(dialog, IDOK);
    };
    b.box.RunBrowse();
    ASSERT_FALSE(watchdog.Fired());
    EXPECT_STREQ(b.box.GetWindowText(), (d / "another_rather_long_file_name_in_a_list_07.txt").c_str());
}

TEST(Pickers, FileDialogStartsAtTheBoxsFolder) {
    CTempFolder d;
    struct Case {
        const char* name;
        DWORD flags;
        const char* expectedName;
    } cases[] = {
        {"open: a missing file gives an empty name", FEF_OPEN, ""},
        {"save: the missing file's name is offered", FEF_SAVE, "missing.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Box b(c.flags, (d / "missing.txt").c_str());
        // Starts as "unset" because an empty name is the right answer in the open case; a callback
        // that did not run would otherwise go unnoticed.
        CString folder, name = "unset";
        CModalScript script;
        CDialogWatchdog watchdog;
        script.onDialog = [&](HWND dialog, UINT id) {
            folder = FolderOf(dialog);
            name = zkw::ItemText(dialog, kFileNameField);
            zkw::PostClick(dialog, IDCANCEL);
        };
        // Cancelling returns FALSE, notifies without a text and leaves the missing file's path in
        // the box, in open and save mode alike.
        EXPECT_FALSE(b.box.PickFiles());
        ASSERT_FALSE(watchdog.Fired());
        EXPECT_STREQ(folder, d.Path().c_str());
        EXPECT_STREQ(name, c.expectedName);
        ASSERT_NE(b.After(), nullptr);
        EXPECT_FALSE(b.After()->hadText);
        EXPECT_STREQ(b.box.GetWindowText(), (d / "missing.txt").c_str());
    }
}

}  // namespace
