// Adding files and folders through the path box notifications, with real files.
#include "PanelFixture.h"
#include "panel/PanelTexts.h"
#include "res/resource.h"

using namespace panel_text;

namespace {

// Builds the expected message text from one of the panel's own format strings, which must take
// exactly one string argument. The result is cut at 599 characters, so a very long temporary path
// would make the comparison fail.
std::string Format(const char* format, const std::string& path) {
    char text[600];
    std::snprintf(text, sizeof text, format, path.c_str());
    return text;
}

}  // namespace

// Pins the state before any setter runs. The size limits are in units of 1048576 bytes, so 2048
// here means 2 GB per file and 10240 means 10 GB in total.
TEST_F(PanelTest, NewPanelState) {
    EXPECT_EQ(panel->GetItemCount(), 0);
    EXPECT_EQ(panel->GetUploadType(), 1);
    EXPECT_EQ(panel->GetServerPort(), 10001);
    EXPECT_EQ(panel->GetLimitSizeForFile(), 2048);
    EXPECT_EQ(panel->GetLimitSizeForTotal(), 10240);
    // -1 lets a folder walk go down without a depth limit; 0 would keep it to the chosen folder
    // itself.
    EXPECT_EQ(panel->GetMultiDirSeries(), -1);
    EXPECT_STREQ(panel->GetFilterFileName(), "");
    EXPECT_STREQ(panel->GetLimitFileExt(), "exe,lik");
    EXPECT_STREQ(panel->GetServerIP(), "");
    EXPECT_FALSE(panel->IsUploadSucc());
    EXPECT_FALSE(panel->IsUploading());
    EXPECT_FALSE(panel->IsNonsynchronous());
    EXPECT_EQ(panel->GetListBytes(), 0);
    EXPECT_STREQ(panel->GetStatusLineText(), kIdle);
    EXPECT_EQ(::IsDlgButtonChecked(panel->m_hWnd, 207), BST_CHECKED);
    EXPECT_EQ(::IsDlgButtonChecked(panel->m_hWnd, 208), BST_UNCHECKED);
    EXPECT_EQ(::IsDlgButtonChecked(panel->m_hWnd, 233), BST_UNCHECKED);
    EXPECT_FALSE(::IsWindowVisible(panel->m_progressFile.m_hWnd));
    EXPECT_FALSE(::IsWindowVisible(panel->m_progressTotal.m_hWnd));
    EXPECT_EQ(panel->m_listFiles.GetColumnCount(), 4);
    EXPECT_STREQ(panel->m_listFiles.GetColumnHeading(0), kHeadSerial);
    EXPECT_STREQ(panel->m_listFiles.GetColumnHeading(1), kHeadName);
    EXPECT_STREQ(panel->m_listFiles.GetColumnHeading(2), kHeadSize);
    EXPECT_STREQ(panel->m_listFiles.GetColumnHeading(3), kHeadStatus);
    // The mask includes FEF_FOLDER but the expected value does not, so this also proves that the
    // folder flag is off.
    EXPECT_EQ(panel->m_editPath.GetBoxFlags() & (FEF_OPEN | FEF_MULTI | FEF_FOLDER), FEF_OPEN | FEF_MULTI);
    EXPECT_TRUE(panel->m_editPath.GetStyle() & ES_READONLY);
    EXPECT_EQ(panel->m_editPath.GetBrowseWidth(), 22);
    const DWORD ex = panel->m_listFiles.GetExtendedStyle();
    EXPECT_TRUE((ex & LVS_EX_CHECKBOXES) && (ex & LVS_EX_GRIDLINES) && (ex & LVS_EX_FULLROWSELECT));
    EXPECT_NE(panel->GetWorker(), nullptr);
}

// AcceptEverything is left out on purpose: with the starting filter a file is dropped without a
// row and without a message box.
TEST_F(PanelTest, EmptyFilterAcceptsNothingSilently) {
    ChooseInBox(temp.MakeFile("a.txt", 10));
    EXPECT_EQ(panel->GetItemCount(), 0);
    EXPECT_TRUE(boxes.boxes.empty());
}

// The filter is a comma-separated list compared without regard to case. Entries are taken
// literally: "doc" lacks the dot and " .txt" keeps its space, so neither matches. An empty entry
// does no harm, ".*" still needs some extension, and "e.doc.bak" counts as ".bak".
TEST_F(PanelTest, ExtensionFilterTable) {
    struct Case {
        const char* filter;
        const char* file;
        bool accepted;
    } cases[] = {
        {".*", "report.doc", true},    {".*", "readme", false},         {".DOC", "report.doc", true},
        {".doc,.txt", "notes.TXT", true}, {".doc,.txt", "a.xls", false}, {".doc,,.txt", "b.txt", true},
        {".doc, .txt", "c.txt", false},   {"doc", "d.doc", false},        {".doc", "e.doc.bak", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " / " + c.file);
        ::SendMessageA(panel->m_hWnd, WM_COMMAND, ID_UPLOAD_DELETE_ALL, 0);
        // Cleared after the delete command, so the check below sees only boxes raised by this
        // case's browse.
        boxes.boxes.clear();
        panel->SetFilterFileName(c.filter);
        ChooseInBox(temp.MakeFile(c.file, 100));
        EXPECT_EQ(panel->GetItemCount(), c.accepted ? 1 : 0);
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

// The last dot is searched in the whole path, not just in the file name. For "data.old\readme" the
// extension is therefore ".old\readme", which the first filter matches; with ".txt" the second
// file is refused and the count stays at 1.
TEST_F(PanelTest, ExtensionIsTakenFromTheLastDotOfThePath) {
    const std::string readme = temp.MakeFile("data.old\\readme", 10);
    panel->SetFilterFileName(".old\\readme");
    ChooseInBox(readme);
    EXPECT_EQ(panel->GetItemCount(), 1);
    panel->SetFilterFileName(".txt");
    ChooseInBox(temp.MakeFile("more.old\\readme", 10));
    EXPECT_EQ(panel->GetItemCount(), 1);
}

// The per-file limit is inclusive: with a limit of 1, a file of 1048576 bytes goes in and one of
// 1048577 is refused. An empty file is refused too, with its own message. Refused files leave no
// row, and their boxes come in the order of browsing.
TEST_F(PanelTest, SizeLimits) {
    AcceptEverything();
    panel->SetLimitSizeForFile(1);
    const std::string empty = temp.MakeFile("zero.bin", 0);
    const std::string exact = temp.MakeFile("exact.bin", 1048576);
    const std::string over = temp.MakeFile("over.bin", 1048577);
    ChooseInBox(empty);
    ChooseInBox(exact);
    ChooseInBox(over);
    ASSERT_EQ(panel->GetItemCount(), 1);
    EXPECT_STREQ(ItemNameOf(*panel->GetItem(0)), "exact.bin");
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{Format(kFmtZeroSize, empty), Format(kFmtTooLarge, over)}));
    for (const auto& box : boxes.boxes) {
        EXPECT_STREQ(box.caption.c_str(), kCaptionControl);
        EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    }
}

TEST_F(PanelTest, FilesOfTwoGigabytesAndMoreAreTooLarge) {
    AcceptEverything();
    // 100000 units are far more than any file here, so a refusal below can only come from the
    // fixed ceiling of 2147483647 bytes, the largest size a signed 32-bit number holds.
    panel->SetLimitSizeForFile(100000);
    const std::string two = temp.MakeFile("two.bin", 2147483648LL);
    // The low 32 bits of this size are just 10, so a check that looked only at them would take it
    // for a tiny file.
    const std::string beyond = temp.MakeFile("beyond.bin", 4294967296LL + 10);
    const std::string below = temp.MakeFile("below.bin", 2147483647LL);
    ChooseInBox(two);
    ChooseInBox(beyond);
    ChooseInBox(below);
    ASSERT_EQ(panel->GetItemCount(), 1);
    EXPECT_EQ(panel->GetItem(0)->nSize, 2147483647);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{Format(kFmtTooLarge, two), Format(kFmtTooLarge, beyond)}));
}

// The size column shows whole kilobytes rounded down, but at least 1: 2047 / 1024 gives 1, while
// 10 / 1024 gives 0 and is shown as "1 KB". The item keeps the exact size.
TEST_F(PanelTest, AddedRowShowsNumberPathSizeAndStatus) {
    AcceptEverything();
    struct Case {
        long size;
        const char* text;
    } cases[] = {{1023, "1 KB"}, {2047, "1 KB"}, {2048, "2 KB"}, {10, "1 KB"}};
    int row = 0;
    for (const Case& c : cases) {
        // Every file gets its own name, because a repeated name would be refused as a duplicate.
        const std::string path = temp.MakeFile("f" + std::to_string(row) + ".bin", c.size);
        ChooseInBox(path);
        ASSERT_EQ(panel->GetItemCount(), row + 1);
        // Rows and nIndex count from 0, the number shown to the user from 1.
        EXPECT_STREQ(CellText(row, 0), std::to_string(row + 1).c_str());
        EXPECT_STREQ(CellText(row, 1), path.c_str());
        EXPECT_STREQ(CellText(row, 2), c.text);
        EXPECT_STREQ(StatusText(row), kStatusWaiting);
        EXPECT_TRUE(Checked(row));
        const UploadItem* item = panel->GetItem(row);
        EXPECT_EQ(item->nIndex, row);
        EXPECT_EQ(item->nRelStart, 0);
        EXPECT_EQ(item->nStatus, ITEM_WAITING);
        EXPECT_EQ(item->nSize, c.size);
        EXPECT_STREQ(item->szPath, path.c_str());
        ++row;
    }
    // The total adds exact bytes, here 5128, not the rounded kilobytes of the column.
    EXPECT_EQ(panel->GetListBytes(), 1023 + 2047 + 2048 + 10);
}

TEST_F(PanelTest, SeveralFilesFromOneBrowse) {
    AcceptEverything();
    temp.MakeFile("a.txt", 5);
    temp.MakeFile("b.txt", 6);
    temp.MakeFile("c.txt", 7);
    // Only the first entry carries the folder; the names after each "; " belong to that same
    // folder.
    ChooseInBox(temp.Path() + "\\a.txt; b.txt; c.txt");
    EXPECT_STREQ(panel->GetFilesList(), "a.txt|b.txt|c.txt");
    EXPECT_EQ(panel->GetListBytes(), 18);
}

// Two files are duplicates when their bare names match, ignoring case and folder, so
// "two\DATA.txt" collides with "one\data.txt". The message names the refused file by its full
// path.
TEST_F(PanelTest, Duplicates) {
    AcceptEverything();
    const std::string first = temp.MakeFile("one\\data.txt", 10);
    const std::string namesake = temp.MakeFile("two\\DATA.txt", 20);
    ChooseInBox(first);
    ChooseInBox(first);
    ChooseInBox(namesake);
    EXPECT_EQ(panel->GetItemCount(), 1);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{Format(kFmtDuplicate, first), Format(kFmtDuplicate, namesake)}));

    // An unchecked namesake does not count: the file is added again.
    ClickCheckBox(0);
    ASSERT_FALSE(Checked(0));
    boxes.boxes.clear();
    ChooseInBox(namesake);
    // The unchecked row stays in the list, so the new one makes two.
    EXPECT_EQ(panel->GetItemCount(), 2);
    EXPECT_TRUE(boxes.boxes.empty());
}

// The worker's notifications are sent by hand, so rows reach the sent and failed states without a
// server. The second argument is the row number.
TEST_F(PanelTest, ASentNamesakeDoesNotCount) {
    AcceptEverything();
    const std::string path = temp.MakeFile("sent.txt", 10);
    ChooseInBox(path);
    ::SendMessageA(panel->m_hWnd, WM_UPLOAD_NOTIFY, UPN_FILESUCCEEDED, 0);  // the row was sent
    ASSERT_EQ(panel->GetItem(0)->nStatus, ITEM_SUCCEEDED);
    ChooseInBox(path);
    EXPECT_EQ(panel->GetItemCount(), 2);
    EXPECT_STREQ(panel->GetFilesList(), "sent.txt");  // one name, though two rows
    // ... but a failed one does.
    ::SendMessageA(panel->m_hWnd, WM_UPLOAD_NOTIFY, UPN_FILEFAILED, 1);
    boxes.boxes.clear();
    ChooseInBox(path);
    EXPECT_EQ(panel->GetItemCount(), 2);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{Format(kFmtDuplicate, path)}));
}

// The series number is how many levels below the chosen folder are walked: 0 takes only its own
// files, 1 adds "sub", and -1 reaches "deeper" as well. Item names start with the chosen folder's
// own name.
TEST_F(PanelTest, FolderWalkDepthLimits) {
    AcceptEverything();
    temp.MakeFile("course\\a.txt", 1);
    temp.MakeFile("course\\sub\\b.txt", 2);
    temp.MakeFile("course\\sub\\deeper\\c.txt", 3);
    struct Case {
        long series;
        std::vector<std::string> names;
    } cases[] = {
        {0, {"course\\a.txt"}},
        {1, {"course\\a.txt", "course\\sub\\b.txt"}},
        {-1, {"course\\a.txt", "course\\sub\\b.txt", "course\\sub\\deeper\\c.txt"}},
    };
    ClickType(208);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.series);
        ::SendMessageA(panel->m_hWnd, WM_COMMAND, ID_UPLOAD_DELETE_ALL, 0);
        // Has to be set before the browse, since the walk happens while the choice is handled.
        panel->SetMultiDirSeries(c.series);
        ChooseInBox(temp.Path() + "\\course");
        std::vector<std::string> names;
        for (int row = 0; row < panel->GetItemCount(); ++row) {
            names.push_back(ItemNameOf(*panel->GetItem(row)));
            EXPECT_STREQ(CellText(row, 1), panel->GetItem(row)->szPath);
        }
        // The order in which the walk finds files is not part of the check, so the names are
        // sorted to match the table.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
    }
}

// Folder names whose last character has 0x5C as its trail byte: the walk and the item names
// keep them whole.
TEST_F(PanelTest, FolderWalkKeepsNamesEndingInA5CTrailByte) {
    AcceptEverything();
    const std::string outer = "\xD7\xCA\xC1\xCF\xD5\x5C";  // "materials, sincere": ends in 0x5C
    const std::string inner = "\x81\x5C";                  // "ride": ends in 0x5C
    temp.MakeFile(outer + "\\a.txt", 1);
    temp.MakeFile(outer + "\\" + inner + "\\b.txt", 2);
    ClickType(208);
    panel->SetMultiDirSeries(-1);
    // The path ends in the byte 0x5C, which here is half of a character and not a separator.
    // Trimming or splitting on that byte alone would damage the folder name.
    ChooseInBox(temp.Path() + "\\" + outer);
    std::vector<std::string> names;
    for (int row = 0; row < panel->GetItemCount(); ++row) names.push_back(ItemNameOf(*panel->GetItem(row)));
    std::sort(names.begin(), names.end());
    // std::string compares bytes as unsigned, so the 'a' of "a.txt" (0x61) sorts before the 0x81
    // that begins the inner folder.
    EXPECT_EQ(names, (std::vector<std::string>{outer + "\\a.txt", outer + "\\" + inner + "\\b.txt"}));
}

// Going over the total limit only warns, unlike the per-file limit: 1000 + 2097152 bytes exceed
// 1048576, yet the second row stays.
TEST_F(PanelTest, SpaceWarningKeepsTheFile) {
    AcceptEverything();
    panel->SetLimitSizeForTotal(1);
    ChooseInBox(temp.MakeFile("small.bin", 1000));
    EXPECT_TRUE(boxes.boxes.empty());
    ChooseInBox(temp.MakeFile("big.bin", 2 * 1048576));
    EXPECT_EQ(panel->GetItemCount(), 2);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kMsgNoSpace}));
}

// In folder mode a bare drive root is answered with a message instead of a walk over the whole
// drive.
TEST_F(PanelTest, DriveRootIsRefused) {
    AcceptEverything();
    ClickType(208);
    ChooseInBox("C:\\");
    EXPECT_EQ(panel->GetItemCount(), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kMsgPickFolder}));
}

TEST_F(PanelTest, FileFilterForTheDialog) {
    panel->SetFilterFileName(".doc,.xls");
    FileEditNotify notify = BeforeBrowse();
    ASSERT_NE(notify.pszFilter, nullptr);
    // Each extension becomes a pair of label and pattern separated by bars, and a second bar
    // closes the list.
    EXPECT_STREQ(notify.pszFilter, "files (*.doc)|*.doc|files (*.xls)|*.xls||");
    EXPECT_EQ(notify.nResult, 0);
    // The string now belongs to the receiver of the notification and is released with free, before
    // the next BeforeBrowse replaces the pointer.
    std::free(notify.pszFilter);

    panel->SetFilterFileName("");
    notify = BeforeBrowse();
    EXPECT_EQ(notify.pszFilter, nullptr);
    ClickType(208);  // folder mode hands over nothing
    // With a filter set, the null pointer below can only come from folder mode.
    panel->SetFilterFileName(".doc");
    notify = BeforeBrowse();
    EXPECT_EQ(notify.pszFilter, nullptr);
}

TEST_F(PanelTest, CoursewareBrowseClearsTheList) {
    AcceptEverything();
    ClickType(233);
    temp.MakeFile("course\\index.htm", 100);
    temp.MakeFile("course\\a.txt", 50);
    ChooseInBox(temp.Path() + "\\course");
    ASSERT_EQ(panel->GetItemCount(), 2);
    EXPECT_FALSE(Checked(0));  // courseware rows start unchecked
    // The walk may list the two files in either order, so the row of index.htm is looked up.
    const int master = ItemNameOf(*panel->GetItem(0)) == std::string("course\\index.htm") ? 0 : 1;
    ClickCheckBox(master);
    EXPECT_STREQ(panel->GetMasterFileName(), "course\\index.htm");
    // 100 + 50: in courseware mode the unchecked row counts as well.
    EXPECT_EQ(panel->GetListBytes(), 150);

    // A new browse empties the list before any dialog opens, even if it is then cancelled.
    FileEditNotify notify = BeforeBrowse();
    EXPECT_EQ(notify.nResult, 0);
    EXPECT_EQ(panel->GetItemCount(), 0);
    EXPECT_STREQ(panel->GetMasterFileName(), "");
    EXPECT_EQ(panel->GetListBytes(), 0);  // every row took its bytes with it, checked or not
}

TEST_F(PanelTest, DroppedTextAddsNothing) {
    AcceptEverything();
    const std::string path = temp.MakeFile("dropped.txt", 10);
    CString text(path.c_str());
    FileEditNotify notify{};
    notify.hdr.hwndFrom = panel->m_editPath.m_hWnd;
    notify.hdr.idFrom = 201;
    notify.hdr.code = FEN_DROPPED;
    notify.pstrText = &text;
    // SendMessage returns only after the panel has handled the notification, so the local text and
    // structure live long enough.
    EXPECT_EQ(::SendMessageA(panel->m_hWnd, WM_NOTIFY, 201, reinterpret_cast<LPARAM>(&notify)), 0);
    EXPECT_EQ(panel->GetItemCount(), 0);
}

// The box already shows the path of an acceptable file, but only the header of the notification is
// filled in. The panel must go by the notification and not pick up the text by itself.
TEST_F(PanelTest, CancelledBrowseAddsNothing) {
    AcceptEverything();
    ::SetWindowTextA(panel->m_editPath.m_hWnd, temp.MakeFile("x.txt", 10).c_str());
    FileEditNotify notify{};
    notify.hdr.hwndFrom = panel->m_editPath.m_hWnd;
    notify.hdr.idFrom = 201;
    notify.hdr.code = FEN_AFTERBROWSE;
    ::SendMessageA(panel->m_hWnd, WM_NOTIFY, 201, reinterpret_cast<LPARAM>(&notify));
    EXPECT_EQ(panel->GetItemCount(), 0);
}
