// The list outside runs: worker codes out of a run, the check-box table, the context menu
// handlers, the name lists and the byte totals.
#include "PanelFixture.h"
#include "engine/ReplaceQuery.h"
#include "engine/SSClientUpdate.h"
#include "panel/PanelTexts.h"
#include "res/resource.h"

using namespace panel_text;

namespace {

// Plays the worker's part: a code goes in wParam and its argument, a row index or a pointer, in
// lParam. The panel's window belongs to the calling thread, so the handler has run to its end and
// given its result before the next line of the test.
LRESULT Notify(CUploadDlg* panel, WPARAM code, LPARAM arg) {
    return ::SendMessageA(panel->m_hWnd, WM_UPLOAD_NOTIFY, code, arg);
}

// Never blocks, since the wait has a timeout of zero. Tests also call it after StopUpload and
// ignore the result: that drains the stop's own request, so a later true can only come from the
// step being checked.
bool CancelSet(CUploadDlg* panel) {
    // The event is auto-reset: a look consumes it, as the worker's poll would.
    return ::WaitForSingleObject(panel->GetWorker()->GetCancelEvent(), 0) == WAIT_OBJECT_0;
}

// The id of the first command of each menu seen by WatchMenus, in order. A test clears it before
// it sets the hook.
std::vector<UINT> g_popups;

// Sees a menu come up (its first command) and closes it at once.
LRESULT CALLBACK WatchMenus(int code, WPARAM wParam, LPARAM lParam) {
    auto* message = reinterpret_cast<CWPSTRUCT*>(lParam);
    // lParam points to a CWPSTRUCT only for HC_ACTION, so the code is tested before anything is
    // read through the pointer.
    if (code == HC_ACTION && message->message == WM_INITMENUPOPUP) {
        // WM_INITMENUPOPUP carries the menu handle in wParam. Without the EndMenu that follows,
        // the menu's own loop would wait for a user and hold the test.
        g_popups.push_back(::GetMenuItemID(reinterpret_cast<HMENU>(message->wParam), 0));
        ::EndMenu();
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

// Adds rows through the path box and deletes them with the menu's own commands, so the panel's
// handlers run as they do for a user. The questions they ask are answered and recorded by the
// fixture's boxes.
class ListTest : public PanelTest {
protected:
    // Rows a.txt .. of the given sizes, all checked and waiting.
    void AddFiles(const std::vector<long>& sizes) {
        AcceptEverything();
        for (size_t i = 0; i < sizes.size(); ++i)
            ChooseInBox(temp.MakeFile(std::string(1, static_cast<char>('a' + i)) + ".txt", sizes[i]));
        // A failed ASSERT leaves only this helper, not the test that called it: the failure is
        // recorded and the test goes on with the wrong number of rows.
        ASSERT_EQ(panel->GetItemCount(), static_cast<int>(sizes.size()));
    }
    void Select(std::initializer_list<int> rows) {
        for (int row : rows) panel->m_listFiles.SetSelected(row, true);
    }
    // The send returns after the handler, its question included, so a test can check the list on
    // the next line.
    void DeleteSelected() { ::SendMessageA(panel->m_hWnd, WM_COMMAND, ID_UPLOAD_DELETE_SELECTED, 0); }
    void DeleteAll() { ::SendMessageA(panel->m_hWnd, WM_COMMAND, ID_UPLOAD_DELETE_ALL, 0); }
};

// Only the codes whose sender needs an answer (next item, server path, replace question) give -1;
// the rest give 0, and so do the numbers without a name here. With no rows in the list, 0 is no
// valid row index either, so codes that name a row meet that case too.
TEST_F(ListTest, EveryCodeWithANullArgumentOutOfARun) {
    struct Case {
        WPARAM code;
        LRESULT result;
    } cases[] = {
        {UPN_GETNEXTITEM, -1}, {4097, 0},           {UPN_BLOCKSENT, 0},     {UPN_FILESUCCEEDED, 0},
        {UPN_FILEFAILED, 0},   {UPN_RUNINTERRUPTED, 0}, {UPN_FILESKIPPED, 0}, {UPN_GETSERVERPATH, -1},
        {UPN_ASKREPLACE, -1},  {4105, 0},           {UPN_RUNFINISHED, 0},   {UPN_TYPECHANGED, 0},
        {UPN_SERVERSTATUS, 0}, {UPN_OPENFAILED, 0}, {UPN_RELEASEPARAM, 0},  {5000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Notify(panel, c.code, 0), c.result);
    }
    EXPECT_FALSE(panel->IsUploading());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(boxes.dialogs.empty());
}

TEST_F(ListTest, NextItemOutOfARunLeavesTheBuffer) {
    AddFiles({10});
    UploadItem buffer{};
    // A marker that no row of this list has: if the refusal wrote to the buffer, even zeros, it
    // would be gone.
    buffer.nIndex = 77;
    EXPECT_EQ(Notify(panel, UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&buffer)), -1);
    EXPECT_EQ(buffer.nIndex, 77);
    // The refused request must not mark the row as handed out.
    EXPECT_EQ(panel->GetItem(0)->nStatus, ITEM_WAITING);
}

TEST_F(ListTest, ServerPathIsCopiedWithinTheBuffer) {
    // The eight extra bytes, filled with '#', show a copy that runs past the size the panel may
    // use.
    char buffer[UPLOAD_SERVER_PATH_BUFFER + 8];
    std::memset(buffer, '#', sizeof buffer);
    panel->SetUploadPath("/incoming/docs");
    EXPECT_EQ(Notify(panel, UPN_GETSERVERPATH, reinterpret_cast<LPARAM>(buffer)), 0);
    EXPECT_STREQ(buffer, "/incoming/docs");

    // 259 bytes fit; 260 do not, and leave the buffer empty so the file fails.
    std::memset(buffer, '#', sizeof buffer);
    panel->SetUploadPath(std::string(259, 'p').c_str());
    Notify(panel, UPN_GETSERVERPATH, reinterpret_cast<LPARAM>(buffer));
    // 259 characters and the terminator fill 260 bytes exactly.
    EXPECT_EQ(std::strlen(buffer), 259u);
    std::memset(buffer, '#', sizeof buffer);
    panel->SetUploadPath(std::string(260, 'p').c_str());
    Notify(panel, UPN_GETSERVERPATH, reinterpret_cast<LPARAM>(buffer));
    EXPECT_EQ(buffer[0], '\0');
    // Only the terminator was written: a path that is too long is dropped whole, not cut to a
    // different path. The next check looks at the first byte past the allowed size.
    EXPECT_EQ(buffer[1], '#');
    EXPECT_EQ(buffer[UPLOAD_SERVER_PATH_BUFFER], '#');
}

// A block this large gets pages of its own from the heap, which go back to the system the
// moment it is freed: the page's state tells whether the panel freed it.
TEST_F(ListTest, ReleaseParamFreesTheBlock) {
    const size_t size = 16 << 20;
    void* block = std::malloc(size);
    ASSERT_NE(block, nullptr);
    MEMORY_BASIC_INFORMATION page{};
    ASSERT_EQ(::VirtualQuery(block, &page, sizeof page), sizeof page);
    ASSERT_EQ(page.State, static_cast<DWORD>(MEM_COMMIT));
    // The block belongs to the panel from here on. The test must not free it too, and below it
    // only asks about the address, never reads through it.
    EXPECT_EQ(Notify(panel, UPN_RELEASEPARAM, reinterpret_cast<LPARAM>(block)), 0);
    ASSERT_EQ(::VirtualQuery(block, &page, sizeof page), sizeof page);
    EXPECT_EQ(page.State, static_cast<DWORD>(MEM_FREE)) << "the block is still allocated";
}

TEST_F(ListTest, AskReplaceShowsTheQuestionAndReturnsItsAnswer) {
    ReplaceQuery query{};
    std::strcpy(query.szName, "a.txt");
    query.nLocalSize = 100;
    query.nServerSize = 50;
    // The click is posted, not sent, so the dialog's own message loop takes it. Notify returns
    // only when the dialog has closed, with the answer as its result.
    boxes.onDialog = [](HWND dialog, UINT) {
        ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_REPLACE_ALL, BN_CLICKED), 0);
    };
    EXPECT_EQ(Notify(panel, UPN_ASKREPLACE, reinterpret_cast<LPARAM>(&query)), REPLACE_ALL);
    EXPECT_EQ(boxes.dialogs, (std::vector<UINT>{IDD_REPLACE}));
}

TEST_F(ListTest, SettersStoreWhatTheHostGives) {
    panel->SetIPPort("192.168.100.200", 4000);
    panel->SetIPPort("10.0.0.1", 4001);
    EXPECT_STREQ(panel->GetServerIP(), "10.0.0.1");
    EXPECT_EQ(panel->GetServerPort(), 4001);
    // Twenty characters go in and the first sixteen are kept; a null address, next, is stored as
    // an empty one.
    panel->SetIPPort("12345678901234567890", 1);
    EXPECT_STREQ(panel->GetServerIP(), "1234567890123456");
    panel->SetIPPort(nullptr, 2);
    EXPECT_STREQ(panel->GetServerIP(), "");

    // The result judges the value but does not stop it from being stored: two characters give
    // FALSE, and the path is "ab" all the same. Three are enough for TRUE.
    EXPECT_FALSE(panel->SetUploadPath("ab"));
    EXPECT_STREQ(panel->GetServerPath(), "ab");
    EXPECT_TRUE(panel->SetUploadPath("abc"));
    EXPECT_FALSE(panel->SetUploadToServerPath("ab", 500));
    // With a path that is too short the limit is not touched, so 500 is not taken over. In the
    // next call the path is good and the limit of 0 is stored, though the result is FALSE.
    EXPECT_EQ(panel->GetLimitSizeForTotal(), 10240);
    EXPECT_FALSE(panel->SetUploadToServerPath("/data", 0));
    EXPECT_EQ(panel->GetLimitSizeForTotal(), 0);
    EXPECT_TRUE(panel->SetUploadToServerPath("/data", 500));
    EXPECT_EQ(panel->GetLimitSizeForTotal(), 500);
    EXPECT_FALSE(panel->SetLimitSizeForFile(0));
    EXPECT_EQ(panel->GetLimitSizeForFile(), 0);

    // Each call names one button and passes null for the other; null keeps the present text, so
    // "Files" is still there after the second call.
    panel->SetUploadTypeName("Files", nullptr);
    panel->SetUploadTypeName(nullptr, "Folder");
    EXPECT_STREQ(panel->GetDlgItemText(207), "Files");
    EXPECT_STREQ(panel->GetDlgItemText(208), "Folder");
    EXPECT_STREQ(panel->GetDlgItemText(233), "\xBF\xCE\xBC\xFE");  // "courseware"
}

TEST_F(ListTest, CheckBoxTableOutsideCourseware) {
    AddFiles({100, 200, 300});
    const long long full = panel->GetListBytes();

    // waiting: uncheck, then check again
    ClickCheckBox(0);
    EXPECT_FALSE(Checked(0));
    EXPECT_STREQ(StatusText(0), kStatusCancelled);
    EXPECT_EQ(panel->GetListBytes(), full - 100);
    // Unchecking changes the box, the text and the byte total, here 600 to 500, but not the
    // status. A cancelled row is a waiting row without its check mark.
    EXPECT_EQ(panel->GetItem(0)->nStatus, ITEM_WAITING);
    ClickCheckBox(0);
    EXPECT_TRUE(Checked(0));
    EXPECT_STREQ(StatusText(0), kStatusWaiting);
    EXPECT_EQ(panel->GetListBytes(), full);

    // failed: unchecking makes it waiting; checking it again leaves the status as it is
    Notify(panel, UPN_FILEFAILED, 1);
    ASSERT_EQ(panel->GetItem(1)->nStatus, ITEM_FAILED);
    ClickCheckBox(1);
    EXPECT_EQ(panel->GetItem(1)->nStatus, ITEM_WAITING);
    EXPECT_STREQ(StatusText(1), kStatusCancelled);
    EXPECT_EQ(panel->GetListBytes(), full - 200);
    // The row is unchecked at this point, so failing it again gives the state the next click
    // needs: failed and unchecked. That click puts the 200 bytes back and changes the text, while
    // nStatus stays failed.
    Notify(panel, UPN_FILEFAILED, 1);
    ClickCheckBox(1);  // checked again while failed
    EXPECT_EQ(panel->GetItem(1)->nStatus, ITEM_FAILED);
    EXPECT_STREQ(StatusText(1), kStatusWaiting);
    EXPECT_EQ(panel->GetListBytes(), full);

    // succeeded: the box toggles, nothing else changes
    Notify(panel, UPN_FILESUCCEEDED, 2);
    ClickCheckBox(2);
    EXPECT_FALSE(Checked(2));
    EXPECT_EQ(panel->GetItem(2)->nStatus, ITEM_SUCCEEDED);
    EXPECT_STREQ(StatusText(2), kStatusSucceeded);
    // A sent file keeps its place in the total whether its box is checked or not.
    EXPECT_EQ(panel->GetListBytes(), full);
}

TEST_F(ListTest, CheckBoxOfTheItemBeingSent) {
    AddFiles({100, 200});
    // A run whose server cannot be reached stays running: hand out an item by hand.
    panel->SetIPPort("127.0.0.1", 1);
    ASSERT_TRUE(panel->StartUpload());
    UploadItem buffer{};
    ASSERT_EQ(Notify(panel, UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&buffer)), 0);
    ASSERT_EQ(buffer.nIndex, 0);
    EXPECT_EQ(buffer.nStatus, ITEM_UPLOADING);
    EXPECT_STREQ(buffer.szPath, panel->GetItem(0)->szPath);
    EXPECT_STREQ(StatusText(0), kStatusUploading);
    // The stop is requested but not yet acknowledged, so row 0 still counts as the item being
    // sent. Its cancel request is drained next, or the check after the click would pass without
    // the click doing anything.
    panel->StopUpload();
    CancelSet(panel);  // the stop's request, consumed as the worker would

    const long long before = panel->GetListBytes();
    ClickCheckBox(0);  // unchecking the item being sent takes it out of the run
    EXPECT_TRUE(CancelSet(panel));
    EXPECT_EQ(panel->GetItem(0)->nStatus, ITEM_WAITING);
    EXPECT_STREQ(StatusText(0), kStatusCancelled);
    EXPECT_EQ(panel->GetListBytes(), before - 100);
    // The late acknowledgement leaves the item as the user left it.
    Notify(panel, UPN_RUNINTERRUPTED, 0);
    // Compare the next test, where the same acknowledgement for a row that is still checked gives
    // the waiting text.
    EXPECT_STREQ(StatusText(0), kStatusCancelled);
}

TEST_F(ListTest, StoppedReUploadItemIsWaitingAgain) {
    AddFiles({100, 200});
    Notify(panel, UPN_FILEFAILED, 1);
    ASSERT_EQ(panel->GetItem(1)->nStatus, ITEM_FAILED);
    panel->SetIPPort("127.0.0.1", 1);
    ASSERT_TRUE(panel->ReUpload());
    UploadItem buffer{};
    ASSERT_EQ(Notify(panel, UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&buffer)), 0);
    // ReUpload hands out failed rows only: row 0 is waiting and comes first in the list, yet row 1
    // is given.
    ASSERT_EQ(buffer.nIndex, 1);
    panel->StopUpload();
    Notify(panel, UPN_RUNINTERRUPTED, 1);
    // The row does not fall back to failed, the status it had before the run.
    EXPECT_EQ(panel->GetItem(1)->nStatus, ITEM_WAITING);
    EXPECT_STREQ(StatusText(1), kStatusWaiting);
    EXPECT_EQ(panel->GetItem(0)->nStatus, ITEM_WAITING);
}

// At most one row is checked here: checking row 1 unchecks row 0, and clicking the checked row
// again leaves no master file. Names are compared through GetItem, so the order in which the
// folder search finds the files does not matter.
TEST_F(ListTest, CheckBoxInCoursewareChoosesTheMasterFile) {
    AcceptEverything();
    ClickType(233);
    temp.MakeFile("course\\a.txt", 10);
    temp.MakeFile("course\\b.txt", 20);
    ChooseInBox(temp.Path() + "\\course");
    ASSERT_EQ(panel->GetItemCount(), 2);
    const long long bytes = panel->GetListBytes();
    ClickCheckBox(0);
    EXPECT_TRUE(Checked(0));
    EXPECT_STREQ(panel->GetMasterFileName(), ItemNameOf(*panel->GetItem(0)));
    ClickCheckBox(1);
    EXPECT_FALSE(Checked(0));
    EXPECT_TRUE(Checked(1));
    EXPECT_STREQ(panel->GetMasterFileName(), ItemNameOf(*panel->GetItem(1)));
    ClickCheckBox(1);
    EXPECT_STREQ(panel->GetMasterFileName(), "");
    EXPECT_EQ(panel->GetListBytes(), bytes);
    // Every courseware row takes part, checked or not.
    EXPECT_EQ(panel->GetFilesListEx(ITEM_WAITING).GetLength() > 0, true);
}

TEST_F(ListTest, DeleteSelectedRenumbersAndKeepsTheByteTotal) {
    // Powers of two, so each set of rows has a total of its own: 31 in all, 29 without b.txt, and
    // 21 (1 + 4 + 16) once d.txt is deleted as well. Taking b.txt off twice would give 19.
    AddFiles({1, 2, 4, 8, 16});
    ClickCheckBox(1);  // unchecked waiting row: its bytes are already off
    ASSERT_EQ(panel->GetListBytes(), 29);
    Select({1, 3});
    DeleteSelected();
    ASSERT_EQ(panel->GetItemCount(), 3);
    EXPECT_EQ(panel->GetListBytes(), 21);  // the unchecked row lowered nothing
    for (int row = 0; row < 3; ++row) {
        // The worker's codes name a file by its row, so nIndex must follow the row after a delete.
        // The first column shows the same number counted from one.
        EXPECT_EQ(panel->GetItem(row)->nIndex, row);
        EXPECT_STREQ(CellText(row, 0), std::to_string(row + 1).c_str());
    }
    EXPECT_STREQ(panel->GetFilesList(), "a.txt|c.txt|e.txt");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kAskDeleteSelected);
    EXPECT_EQ(boxes.boxes[0].caption, kCaptionDeleteSelected);
    EXPECT_EQ(boxes.boxes[0].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONQUESTION));
}

TEST_F(ListTest, CancelledDeleteLeavesTheList) {
    AddFiles({1, 2});
    Select({0, 1});
    boxes.boxAnswer = IDCANCEL;
    DeleteSelected();
    DeleteAll();
    EXPECT_EQ(panel->GetItemCount(), 2);
    EXPECT_EQ(panel->GetListBytes(), 3);
}

TEST_F(ListTest, DeleteAllLowersBySentFilesToo) {
    AddFiles({100, 200, 400});
    Notify(panel, UPN_FILESUCCEEDED, 0);
    ClickCheckBox(0);  // a sent row, unchecked: still counted
    ClickCheckBox(1);  // a waiting row, unchecked: already off
    // 100 for the sent row and 400 for the checked one. Deleting must take off exactly these:
    // leaving out the sent row would leave 100, and taking the unchecked 200 again would give
    // -200.
    ASSERT_EQ(panel->GetListBytes(), 500);
    DeleteAll();
    EXPECT_EQ(panel->GetItemCount(), 0);
    EXPECT_EQ(panel->GetListBytes(), 0);
    EXPECT_EQ(boxes.boxes.back().text, kAskDeleteAll);
    EXPECT_EQ(boxes.boxes.back().caption, kCaptionDeleteAll);
    EXPECT_EQ(boxes.boxes.back().type, static_cast<UINT>(MB_OKCANCEL | MB_ICONWARNING));
    DeleteAll();  // an empty list: asks, changes nothing
    EXPECT_EQ(boxes.boxes.size(), 2u);
}

TEST_F(ListTest, RemovingTheItemBeingSentStopsTheWorkerAndDropsItsAnswer) {
    AddFiles({100, 200, 300});
    panel->SetIPPort("127.0.0.1", 1);
    ASSERT_TRUE(panel->StartUpload());
    UploadItem buffer{};
    Notify(panel, UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&buffer));
    Notify(panel, UPN_FILESUCCEEDED, buffer.nIndex);
    Notify(panel, UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&buffer));
    // With a.txt sent, the item in hand is the middle row, so its removal moves another file into
    // its place.
    ASSERT_EQ(buffer.nIndex, 1);
    panel->StopUpload();
    CancelSet(panel);

    Select({1});
    DeleteSelected();
    // The second question comes because the selection holds the item being sent.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kAskDeleteSelected, kAskAbandon}));
    EXPECT_EQ(boxes.boxes[1].caption, kCaptionAbandon);
    EXPECT_TRUE(CancelSet(panel));
    ASSERT_EQ(panel->GetItemCount(), 2);
    // Row 1 now holds c.txt: the worker's answers about b.txt must not touch it.
    Notify(panel, UPN_RUNINTERRUPTED, 1);
    Notify(panel, UPN_FILEFAILED, 1);
    ::PostMessageA(panel->m_hWnd, WM_UPLOAD_NOTIFY, UPN_FILESKIPPED, 1);
    // A posted message is handled only when the queue is pumped, so the checks below would
    // otherwise run before the panel had seen it.
    Pump(50);
    EXPECT_EQ(panel->GetItem(1)->nStatus, ITEM_WAITING);
    EXPECT_STREQ(StatusText(1), kStatusWaiting);
    // A skip unchecks its row, as the next test shows, so a check mark still in place means the
    // posted answer was dropped.
    EXPECT_TRUE(Checked(1));
    EXPECT_STREQ(ItemNameOf(*panel->GetItem(1)), "c.txt");
    // 600 less 200; a.txt, already sent, still counts.
    EXPECT_EQ(panel->GetListBytes(), 400);  // b.txt was checked: its bytes went with it
}

TEST_F(ListTest, SkippedFileLeavesTheSpaceTotalLikeAnUncheck) {
    AddFiles({100, 200});
    panel->SetIPPort("127.0.0.1", 1);
    ASSERT_TRUE(panel->StartUpload());
    UploadItem buffer{};
    Notify(panel, UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&buffer));
    ASSERT_EQ(buffer.nIndex, 0);
    ::PostMessageA(panel->m_hWnd, WM_UPLOAD_NOTIFY, UPN_FILESKIPPED, 0);
    Pump(50);
    EXPECT_FALSE(Checked(0));
    // 300 less the 100 of the skipped row. Deleting that row later must not take the 100 off a
    // second time.
    EXPECT_EQ(panel->GetListBytes(), 200);
    panel->StopUpload();
    Select({0});
    DeleteSelected();  // unchecked and waiting: nothing more to take off
    EXPECT_EQ(panel->GetListBytes(), 200);
}

TEST_F(ListTest, DeleteAllWithTheItemBeingSentSetsTheCancelEvent) {
    AddFiles({100});
    panel->SetIPPort("127.0.0.1", 1);
    ASSERT_TRUE(panel->StartUpload());
    UploadItem buffer{};
    Notify(panel, UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&buffer));
    panel->StopUpload();
    CancelSet(panel);
    DeleteAll();
    // One question only: unlike deleting the selection, deleting everything does not ask
    // separately about the item being sent.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kAskDeleteAll}));
    EXPECT_TRUE(CancelSet(panel));
}

TEST_F(ListTest, NameLists) {
    EXPECT_STREQ(panel->GetFilesList(), "");
    AddFiles({1, 2, 3, 4});
    Notify(panel, UPN_FILESUCCEEDED, 0);
    Notify(panel, UPN_FILEFAILED, 1);
    // An unchecked waiting row is in none of the lists below, even with every status bit set in
    // the mask. The four rows are now sent, failed, waiting and waiting but unchecked.
    ClickCheckBox(3);
    struct Case {
        long mask;
        const char* names;
    } cases[] = {
        {0, ""},
        {ITEM_WAITING, "c.txt"},
        {ITEM_SUCCEEDED, "a.txt"},
        {ITEM_SUCCEEDED | ITEM_FAILED, "a.txt|b.txt"},
        {0xFFFF, "a.txt|b.txt|c.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_STREQ(panel->GetFilesListEx(c.mask), c.names);
    }
    EXPECT_STREQ(panel->GetFilesList(), panel->GetFilesListEx(0xFFFF));
}

TEST_F(ListTest, RightClickOpensTheMenuOnlyOnARowOutsideARun) {
    AddFiles({1});
    g_popups.clear();
    HHOOK hook = ::SetWindowsHookExA(WH_CALLWNDPROC, &WatchMenus, nullptr, ::GetCurrentThreadId());
    auto rightClick = [&](int item) {
        NMITEMACTIVATE info{};
        info.hdr.hwndFrom = List();
        info.hdr.idFrom = 215;
        info.hdr.code = NM_RCLICK;
        info.iItem = item;
        // 215 is the list's control id, given both in the header and in wParam as the list itself
        // would. The send returns once the menu has closed, so g_popups is complete by then.
        return ::SendMessageA(panel->m_hWnd, WM_NOTIFY, 215, reinterpret_cast<LPARAM>(&info));
    };
    EXPECT_EQ(rightClick(-1), 0);
    EXPECT_TRUE(g_popups.empty());
    EXPECT_EQ(rightClick(0), 0);
    EXPECT_EQ(g_popups, (std::vector<UINT>{ID_UPLOAD_DELETE_SELECTED}));
    panel->SetIPPort("127.0.0.1", 1);
    ASSERT_TRUE(panel->StartUpload());
    rightClick(0);
    // Still the one menu from before the run.
    EXPECT_EQ(g_popups.size(), 1u);
    panel->StopUpload();
    ::UnhookWindowsHookEx(hook);
}

TEST_F(ListTest, FileBarCountsBlocksOf65536Bytes) {
    AddFiles({65536, 65537});
    panel->SetIPPort("127.0.0.1", 1);
    ASSERT_TRUE(panel->StartUpload());
    EXPECT_EQ(panel->GetRunBytes(), 131073);
    UploadItem buffer{};
    int low = -1, high = -1;
    Notify(panel, UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&buffer));
    panel->m_progressFile.GetRange(low, high);
    EXPECT_EQ(low, 0);
    // One step for each block, rounded up: 65536 bytes make 1 block, and 65537 make 2, the second
    // holding a single byte.
    EXPECT_EQ(high, 1);
    Notify(panel, UPN_BLOCKSENT, 65536);
    EXPECT_EQ(panel->m_progressFile.GetPos(), 1);
    EXPECT_EQ(panel->m_progressTotal.GetPos(), 49);  // 65536 * 100 / 131073, truncated
    Notify(panel, UPN_FILESUCCEEDED, buffer.nIndex);
    Notify(panel, UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&buffer));
    panel->m_progressFile.GetRange(low, high);
    EXPECT_EQ(high, 2);
    // Each new item starts the file bar again from zero, with a range of its own.
    EXPECT_EQ(panel->m_progressFile.GetPos(), 0);
    EXPECT_EQ(panel->GetStartedCount(), 2);
    Notify(panel, UPN_FILESUCCEEDED, buffer.nIndex);
    Notify(panel, UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&buffer));
    EXPECT_EQ(buffer.nIndex, -1);  // none left: zeros with nIndex -1
    EXPECT_EQ(buffer.nSize, 0);
    EXPECT_EQ(buffer.szPath[0], '\0');
    Notify(panel, UPN_RUNFINISHED, 0);
    EXPECT_FALSE(panel->IsUploading());
    EXPECT_TRUE(panel->IsUploadSucc());
    // Adding a file clears the outcome.
    ChooseInBox(temp.MakeFile("z.txt", 1));
    EXPECT_FALSE(panel->IsUploadSucc());
}

// The list's button-down handling may wait in a loop of its own for the release, so each button-up
// is queued before its button-down is sent.
TEST_F(ListTest, DoubleClickOnACheckBoxIsTwoClicks) {
    AddFiles({100});
    const long long full = panel->GetListBytes();
    HWND list = List();
    RECT bounds{};
    // LVM_GETITEMRECT reads from left which rectangle is wanted, then overwrites the whole
    // structure with the answer.
    bounds.left = LVIR_BOUNDS;
    ::SendMessageA(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&bounds));
    const int y = (bounds.top + bounds.bottom) / 2;
    int x = bounds.left;
    for (; x < bounds.left + 40; ++x) {
        LVHITTESTINFO info{};
        info.pt = {x, y};
        ::SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
        // LVHT_ONITEM combines the bits for icon, label and state icon. Only the state icon, where
        // a list view draws its check box, may remain after the mask; a hit on the label would
        // select the row instead.
        if ((info.flags & LVHT_ONITEM) == LVHT_ONITEMSTATEICON) break;
    }
    ::PostMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    ::SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    Pump(0);
    ::PostMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    ::SendMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, y));
    Pump(0);
    // Whatever the box shows now, the status text and the byte total agree with it.
    EXPECT_STREQ(StatusText(0), Checked(0) ? kStatusWaiting : kStatusCancelled);
    EXPECT_EQ(panel->GetListBytes(), Checked(0) ? full : full - 100);
}
