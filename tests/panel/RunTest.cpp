// Whole runs through the real worker against a real zelkor-server on loopback
// (tests/support/with-server.sh starts it and names its port and storage root).
#include "PanelFixture.h"
#include "engine/ReplaceQuery.h"
#include "engine/SSClientUpdate.h"
#include "framework/Handles.h"
#include "panel/PanelTexts.h"
#include "res/resource.h"
#include "ServerControl.h"

#include <cstdio>
#include <cstdlib>

using namespace panel_text;

namespace {

// Z: is the drive on which Wine shows the Unix root, so "/tmp/ctl" with the tail "state" becomes
// "Z:\tmp\ctl\state". Slashes in the tail are turned too, which lets callers pass "folder/a.txt".
std::string FromUnix(const char* unixPath, const std::string& tail) {
    std::string path = std::string("Z:") + unixPath + "/" + tail;
    for (char& ch : path)
        if (ch == '/') ch = '\\';
    return path;
}

// Returns 0 whenever no port can be had: the variable is unset, the state file cannot be opened,
// or its text is not "up" and a number. The file is read again on each call, so a test may ask
// again after it has pointed the panel elsewhere.
int ServerPort() {
    const char* ctl = std::getenv("ZELKOR_TEST_CTL");
    if (!ctl) return 0;
    FILE* state = std::fopen(FromUnix(ctl, "state").c_str(), "r");
    if (!state) return 0;
    int port = 0;
    if (std::fscanf(state, "up %d", &port) != 1) port = 0;
    std::fclose(state);
    return port;
}

// Size in bytes of a file under the server's storage root. -1 stands for a file that cannot be
// found, so a missing file never passes for an empty one.
long long StoredSize(const std::string& relative) {
    const char* root = std::getenv("ZELKOR_TEST_ROOT");
    if (!root) return -1;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(FromUnix(root, relative).c_str(), GetFileExInfoStandard, &data)) return -1;
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Builds the expected status line from the panel's own format, so the tests check the four numbers
// and their order and not the wording.
std::string Running(int started, int succeeded, int failed, int total) {
    char text[128];
    std::snprintf(text, sizeof text, kFmtRunning, started, succeeded, failed, total);
    return text;
}

}  // namespace

class RunTest : public PanelTest {
protected:
    // The base SetUp must come first, because the lines after it already use the panel. A missing
    // server is a fatal failure here, and GoogleTest then skips the test body.
    void SetUp() override {
        PanelTest::SetUp();
        const int port = ServerPort();
        ASSERT_NE(port, 0) << "run under tests/support/with-server.sh";
        panel->SetIPPort("127.0.0.1", port);
        AcceptEverything();
    }
    // A destination folder of this test's own on the server.
    std::string UseServerFolder() {
        // The running test's name is the folder, so files such as a.txt, which several tests send,
        // do not meet on the server and raise the replace question.
        std::string folder = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        panel->SetUploadPath(folder.c_str());
        return folder;
    }
    // True once the panel no longer counts itself as uploading, false on timeout. It says nothing
    // about success, nor that the worker thread has ended; tests that need the latter also call
    // Wait on the worker.
    bool WaitForEnd(DWORD timeoutMs = 30000) {
        return PumpUntil([this] { return !panel->IsUploading(); }, timeoutMs);
    }
    // Only the kinds, in order of arrival. Comparing the whole vector catches a missing, an extra
    // and a misplaced event in one check.
    std::vector<int> Kinds() const {
        std::vector<int> kinds;
        for (const HostEvent& event : host.events) kinds.push_back(event.kind);
        return kinds;
    }
};

TEST_F(RunTest, TwoFilesStatusCountersAndBothBars) {
    const std::string folder = UseServerFolder();
    ChooseInBox(temp.MakeFile("a.txt", 100));
    ChooseInBox(temp.MakeFile("b.txt", 300));
    struct Seen {
        int totalPos;
        int filePos;
        std::string statusLine;
        std::string rowStatus;
    };
    std::vector<Seen> seen;
    // The bars and the status line are sampled inside the event because they change with every
    // file and the counters are reset at the end. The number of samples so far serves as the row
    // index, which holds because both rows are sent in list order and each gives exactly one
    // result.
    host.onEvent = [&](const HostEvent& event) {
        if (event.kind != HNK_FILERESULT) return;
        int row = static_cast<int>(seen.size());
        seen.push_back({panel->m_progressTotal.GetPos(), panel->m_progressFile.GetPos(),
                        panel->GetStatusLineText().GetString(), StatusText(row).GetString()});
    };
    ASSERT_TRUE(panel->StartUpload());
    EXPECT_TRUE(panel->IsUploading());
    EXPECT_EQ(panel->GetRunTotal(), 2);
    EXPECT_EQ(panel->GetRunBytes(), 400);
    // The list is locked for the length of a run; it is checked again as enabled once the run has
    // ended.
    EXPECT_FALSE(::IsWindowEnabled(List()));
    EXPECT_TRUE(::IsWindowVisible(panel->m_progressFile.m_hWnd));
    EXPECT_TRUE(::IsWindowVisible(panel->m_progressTotal.m_hWnd));
    ASSERT_TRUE(WaitForEnd());

    ASSERT_EQ(seen.size(), 2u);
    // The total bar goes by bytes, not by files: 100 of 400 bytes is 25 percent, whereas one file
    // of two would be 50.
    EXPECT_EQ(seen[0].totalPos, 25);
    EXPECT_EQ(seen[1].totalPos, 100);
    EXPECT_EQ(seen[0].filePos, 1);  // one block of one
    EXPECT_EQ(seen[0].statusLine, Running(1, 1, 0, 2));
    EXPECT_EQ(seen[1].statusLine, Running(2, 2, 0, 2));
    EXPECT_EQ(seen[0].rowStatus, kStatusSucceeded);
    EXPECT_EQ(Kinds(), (std::vector<int>{HNK_SERVERSTATUS, HNK_FILERESULT, HNK_FILERESULT, HNK_RUNFINISHED}));
    // The value of a server status event is 1 for a connection made and 0 for one that failed; for
    // the finish event 1 means the run succeeded.
    EXPECT_EQ(host.events[0].value, 1);
    EXPECT_EQ(host.events[1].name, "a.txt");
    EXPECT_EQ(host.events[2].name, "b.txt");
    EXPECT_EQ(host.events[3].value, 1);
    EXPECT_TRUE(panel->IsUploadSucc());
    EXPECT_EQ(panel->GetServerStatus(), 1);
    EXPECT_STREQ(panel->GetFilesListEx(ITEM_SUCCEEDED), "a.txt|b.txt");
    EXPECT_EQ(StoredSize(folder + "/a.txt"), 100);
    EXPECT_EQ(StoredSize(folder + "/b.txt"), 300);

    // Ended: counters 0 at once, the last line stays until timer 1 tidies up.
    EXPECT_EQ(panel->GetSucceededCount(), 0);
    EXPECT_EQ(panel->GetRunTotal(), 0);
    EXPECT_TRUE(::IsWindowEnabled(List()));
    // The text still shows 2 of 2 although the counters behind it are already 0, so it must not be
    // rebuilt from them at this point.
    EXPECT_EQ(std::string(panel->GetStatusLineText()), Running(2, 2, 0, 2));
    EXPECT_TRUE(::IsWindowVisible(panel->m_progressTotal.m_hWnd));
    // Hiding the total bar is taken as the sign that the timer has fired; the other bar and the
    // idle text are then checked without further waiting.
    ASSERT_TRUE(PumpUntil([this] { return !::IsWindowVisible(panel->m_progressTotal.m_hWnd); }, 5000));
    EXPECT_FALSE(::IsWindowVisible(panel->m_progressFile.m_hWnd));
    EXPECT_STREQ(panel->GetStatusLineText(), kIdle);
    EXPECT_EQ(panel->GetListBytes(), 400);  // a run never changes it
}

TEST_F(RunTest, ReUploadSendsOnlyTheFailedItem) {
    const std::string folder = UseServerFolder();
    ChooseInBox(temp.MakeFile("good.txt", 10));
    // The file has to exist while it is chosen, so that it gets a row and a size; only then is it
    // deleted.
    const std::string gone = temp.MakeFile("gone.txt", 20);
    ChooseInBox(gone);
    ::DeleteFileA(gone.c_str());  // cannot be opened: the file fails
    EXPECT_FALSE(panel->ReUpload());  // nothing failed yet, no message
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(WaitForEnd());
    // One failed file of two is enough to make the whole run count as unsuccessful, and the finish
    // event carries 0.
    EXPECT_FALSE(panel->IsUploadSucc());
    EXPECT_EQ(panel->GetItem(1)->nStatus, ITEM_FAILED);
    EXPECT_STREQ(StatusText(1), kStatusFailed);
    EXPECT_EQ(host.events.back().kind, HNK_RUNFINISHED);
    EXPECT_EQ(host.events.back().value, 0);

    // The same name in the same temp folder gives the path the failed row already holds, so the
    // row can be opened this time without being added again.
    temp.MakeFile("gone.txt", 20);
    // Dropped so that the checks below see the second run's events only.
    host.events.clear();
    ASSERT_TRUE(panel->ReUpload());
    EXPECT_TRUE(panel->IsReUploading());
    // good.txt has already succeeded and is not counted again, so the total is 1 and not 2.
    EXPECT_EQ(panel->GetRunTotal(), 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_FALSE(panel->IsReUploading());
    EXPECT_TRUE(panel->IsUploadSucc());
    EXPECT_EQ(Kinds(), (std::vector<int>{HNK_SERVERSTATUS, HNK_FILERESULT, HNK_RUNFINISHED}));
    EXPECT_EQ(host.events[1].name, "gone.txt");
    EXPECT_EQ(StoredSize(folder + "/gone.txt"), 20);
}

// Covers what a stop changes at once and what has to wait for the worker. The panel's counters,
// bars and list are reset inside StopUpload, while the interrupted row changes only when messages
// are pumped.
TEST_F(RunTest, StopDuringARun) {
    UseServerFolder();
    // 150 MiB is meant to keep the transfer going long enough for the stop to land inside it.
    ChooseInBox(temp.MakeFile("large.bin", 150LL * 1048576));
    ChooseInBox(temp.MakeFile("next.txt", 10));
    ASSERT_TRUE(panel->StartUpload());
    // Waiting for the first sent bytes makes sure that the worker is connected and busy with the
    // file, not still starting.
    ASSERT_TRUE(PumpUntil([this] { return panel->GetSentBytes() > 0; }, 20000));
    EXPECT_TRUE(panel->StopUpload());
    // Idle at once; the item goes back to waiting when the worker acknowledges.
    EXPECT_FALSE(panel->IsUploading());
    EXPECT_EQ(panel->GetSucceededCount() + panel->GetFailedCount() + panel->GetStartedCount() + panel->GetRunTotal(), 0);
    EXPECT_EQ(panel->GetSentBytes(), 0);
    EXPECT_STREQ(panel->GetStatusLineText(), kIdle);
    EXPECT_FALSE(::IsWindowVisible(panel->m_progressTotal.m_hWnd));
    EXPECT_TRUE(::IsWindowEnabled(List()));
    // Pumping is needed here, since the row's status follows from a message of the worker.
    ASSERT_TRUE(PumpUntil([this] { return panel->GetItem(0)->nStatus == ITEM_WAITING; }, 20000));
    EXPECT_STREQ(StatusText(0), kStatusWaiting);
    EXPECT_EQ(panel->GetItem(1)->nStatus, ITEM_WAITING);
    EXPECT_TRUE(panel->GetWorker()->Wait(5000));
    // A run that is stopped reports no finish; the host made the stop itself and hears nothing of
    // an end.
    for (const HostEvent& event : host.events) EXPECT_NE(event.kind, HNK_RUNFINISHED);
}

TEST_F(RunTest, StartRightAfterStopWaitsForTheOldWorker) {
    UseServerFolder();
    ChooseInBox(temp.MakeFile("large.bin", 150LL * 1048576));
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(PumpUntil([this] { return panel->GetSentBytes() > 0; }, 20000));
    panel->StopUpload();
    // No pumping in between: the new start handles the old run's last messages itself.
    ASSERT_TRUE(panel->StartUpload());
    EXPECT_EQ(panel->GetRunTotal(), 1);
    // Twice the usual time, because this run has to bring the large file to its end.
    ASSERT_TRUE(WaitForEnd(60000));
    EXPECT_EQ(panel->GetItem(0)->nStatus, ITEM_SUCCEEDED);
    EXPECT_TRUE(panel->IsUploadSucc());
}

// The file is sent once so that the server holds a copy; the second run then meets that copy and
// asks. Answering with skip must leave the rest of the run untouched.
TEST_F(RunTest, SkippedFile) {
    const std::string folder = UseServerFolder();
    const std::string path = temp.MakeFile("twice.txt", 30);
    ChooseInBox(path);
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(WaitForEnd());
    ChooseInBox(path);  // a sent namesake: added again
    ChooseInBox(temp.MakeFile("other.txt", 5));
    // The row already sent, its new namesake and other.txt. The checks below therefore look at
    // rows 1 and 2.
    ASSERT_EQ(panel->GetItemCount(), 3);
    // The answer is posted and not sent, so the button press is handled from the message queue
    // after this hook has returned.
    boxes.onDialog = [](HWND dialog, UINT) {
        ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_REPLACE_SKIP, BN_CLICKED), 0);
    };
    host.events.clear();
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(WaitForEnd());
    Pump(100);  // the skip is posted
    // Exactly one question: other.txt has no namesake on the server and goes through without
    // asking.
    EXPECT_EQ(boxes.dialogs, (std::vector<UINT>{IDD_REPLACE}));
    EXPECT_STREQ(StatusText(1), kStatusCancelled);
    EXPECT_FALSE(Checked(1));
    // A skipped row reads as cancelled and loses its check mark, yet its item stays waiting. It is
    // neither a success nor a failure, and no file result is reported for it.
    EXPECT_EQ(panel->GetItem(1)->nStatus, ITEM_WAITING);
    EXPECT_EQ(panel->GetItem(2)->nStatus, ITEM_SUCCEEDED);
    EXPECT_EQ(Kinds(), (std::vector<int>{HNK_SERVERSTATUS, HNK_FILERESULT, HNK_RUNFINISHED}));
    EXPECT_EQ(host.events[1].name, "other.txt");
}

TEST_F(RunTest, CoursewareWithItsMasterFile) {
    const std::string folder = UseServerFolder();
    ClickType(233);
    temp.MakeFile("course\\index.htm", 40);
    temp.MakeFile("course\\pics\\p.png", 50);
    // The folder itself is chosen, so the item names begin with its own name, "course\".
    ChooseInBox(temp.Path() + "\\course");
    ASSERT_EQ(panel->GetItemCount(), 2);
    // The order in which the folder walk delivers the two files is not relied on, so the row of
    // index.htm is looked up.
    const int master = std::string(ItemNameOf(*panel->GetItem(0))) == "course\\index.htm" ? 0 : 1;
    // In courseware mode checking a row names it the master file; it does not select the row for
    // sending.
    ClickCheckBox(master);
    EXPECT_STREQ(panel->GetMasterFileName(), "course\\index.htm");
    ASSERT_TRUE(panel->StartUpload());
    EXPECT_EQ(panel->GetRunTotal(), 2);  // every courseware row, checked or not
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(panel->IsUploadSucc());
    // The backslashes in the item names become real subfolders below the upload folder.
    EXPECT_EQ(StoredSize(folder + "/course/index.htm"), 40);
    EXPECT_EQ(StoredSize(folder + "/course/pics/p.png"), 50);
    EXPECT_STREQ(panel->GetMasterFileName(), "course\\index.htm");
}

namespace {

// A port that nothing listens on: bind one, note it, close it.
int DeadPort() {
    // Winsock is started and released within this function, so it works whether or not anything
    // else in the process has started it. A result of 0 means failure, and the callers assert on
    // it.
    WSADATA wsa;
    if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 0;
    SOCKET probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port is 0 and bind lets the system pick a free one; getsockname
    // then tells which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        int length = sizeof address;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        // The address holds the port in network byte order, while SetIPPort takes a plain number.
        port = ntohs(address.sin_port);
    }
    ::closesocket(probe);
    ::WSACleanup();
    return port;
}

}  // namespace

// A run whose connect fails ends: ServerStatus 0, then UploadFinished(FALSE); the rows stay
// waiting, the status line and the bars are back to ready at once, IsUploadSucc is FALSE,
// and the next StartUpload (the server now reachable) connects again and sends the same rows.
TEST_F(RunTest, UnreachableServerEndsTheRunAndTheNextStartSendsTheRows) {
    const std::string folder = UseServerFolder();
    const int dead = DeadPort();
    ASSERT_NE(dead, 0);
    // Replaces the live port that SetUp has set.
    panel->SetIPPort("127.0.0.1", dead);
    ChooseInBox(temp.MakeFile("a.txt", 10));
    ChooseInBox(temp.MakeFile("b.txt", 20));
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(WaitForEnd(20000));
    // Gives a stray late event time to arrive, which would then break the exact comparison below.
    Pump(300);
    EXPECT_EQ(Kinds(), (std::vector<int>{HNK_SERVERSTATUS, HNK_RUNFINISHED}));
    EXPECT_EQ(host.events[0].value, 0);
    EXPECT_EQ(host.events[1].value, 0);
    EXPECT_EQ(panel->GetServerStatus(), 0);
    EXPECT_FALSE(panel->IsUploadSucc());
    EXPECT_TRUE(::IsWindowEnabled(List()));
    EXPECT_FALSE(::IsWindowVisible(panel->m_progressTotal.m_hWnd));
    EXPECT_FALSE(::IsWindowVisible(panel->m_progressFile.m_hWnd));
    // Unlike a run that has sent files, there is no final line left standing for the timer to
    // clear.
    EXPECT_STREQ(panel->GetStatusLineText(), kIdle);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(panel->GetItem(row)->nStatus, ITEM_WAITING);
        EXPECT_STREQ(StatusText(row).GetString(), kStatusWaiting);
    }

    // From here on the rows are not chosen again; the second run must work with those the failed
    // one left behind.
    host.events.clear();
    panel->SetIPPort("127.0.0.1", ServerPort());
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Kinds(), (std::vector<int>{HNK_SERVERSTATUS, HNK_FILERESULT, HNK_FILERESULT, HNK_RUNFINISHED}));
    EXPECT_EQ(host.events[0].value, 1);
    EXPECT_EQ(host.events[3].value, 1);
    EXPECT_TRUE(panel->IsUploadSucc());
    EXPECT_EQ(StoredSize(folder + "/a.txt"), 10);
    EXPECT_EQ(StoredSize(folder + "/b.txt"), 20);
}

// A page written for the four events stops the run on ServerStatus 0: it hears nothing more
// (no finish, no message box), the rows stay waiting, and its next start runs.
TEST_F(RunTest, StopOnAFailedConnectEndsQuietly) {
    const std::string folder = UseServerFolder();
    const int dead = DeadPort();
    ASSERT_NE(dead, 0);
    panel->SetIPPort("127.0.0.1", dead);
    ChooseInBox(temp.MakeFile("a.txt", 10));
    bool stopResult = false;
    host.onEvent = [&](const HostEvent& event) {
        // The stop comes from inside the panel's own event, so StopUpload has to cope with being
        // called while the panel is still handling the failed connect.
        if (event.kind == HNK_SERVERSTATUS && event.value == 0) stopResult = panel->StopUpload() != FALSE;
    };
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(WaitForEnd(20000));
    // The worker must have ended before the last pumping, so that everything it posted is
    // delivered by then and a finish event could not slip past the check.
    ASSERT_TRUE(panel->GetWorker()->Wait(5000));
    Pump(300);
    // The stop was accepted, so the run still counted as active when the event reached the host.
    EXPECT_TRUE(stopResult);
    EXPECT_EQ(Kinds(), (std::vector<int>{HNK_SERVERSTATUS}));
    EXPECT_EQ(panel->GetItem(0)->nStatus, ITEM_WAITING);
    EXPECT_FALSE(::IsWindowVisible(panel->m_progressTotal.m_hWnd));

    host.onEvent = nullptr;
    host.events.clear();
    panel->SetIPPort("127.0.0.1", ServerPort());
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Kinds(), (std::vector<int>{HNK_SERVERSTATUS, HNK_FILERESULT, HNK_RUNFINISHED}));
    EXPECT_EQ(StoredSize(folder + "/a.txt"), 10);
}

// The server goes away after the first of three files: the second file fails (ServerStatus
// 0, its UploadOneByOne 0), the connection is closed, the third file's new connect fails and
// ends the run (ServerStatus 0, UploadFinished FALSE) with the third row still waiting.
TEST_F(RunTest, ServerGoneMidRunEndsTheRunAtTheNextConnect) {
    // The destructor brings the server back on every way out, including the early return of a
    // failed ASSERT, because the later tests need it.
    struct Restart {
        ~Restart() { CServerControl::Start(); }
    } restart;
    const std::string folder = UseServerFolder();
    ChooseInBox(temp.MakeFile("a.txt", 10));
    ChooseInBox(temp.MakeFile("b.txt", 20));
    ChooseInBox(temp.MakeFile("c.txt", 30));
    bool killed = false;
    host.onEvent = [&](const HostEvent& event) {
        // Killing the server inside the event ties the moment to the end of a.txt and not to a
        // delay.
        if (event.kind == HNK_FILERESULT && event.name == "a.txt") killed = CServerControl::Kill();
    };
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(killed);
    EXPECT_EQ(Kinds(), (std::vector<int>{HNK_SERVERSTATUS, HNK_FILERESULT, HNK_SERVERSTATUS, HNK_FILERESULT,
                                         HNK_SERVERSTATUS, HNK_RUNFINISHED}));
    // Paired with the kinds above: connected 1, a.txt 1, connection lost 0, b.txt 0, new connect
    // 0, finish 0.
    const std::vector<long> values = {1, 1, 0, 0, 0, 0};
    // Bounded by both sizes, because the EXPECT above lets the test go on when fewer events than
    // expected came in.
    for (std::size_t i = 0; i < values.size() && i < host.events.size(); ++i)
        EXPECT_EQ(host.events[i].value, values[i]) << "event " << i;
    EXPECT_FALSE(panel->IsUploadSucc());
    EXPECT_EQ(panel->GetItem(0)->nStatus, ITEM_SUCCEEDED);
    // b.txt was under way when the server was gone and counts as failed; c.txt was never begun and
    // can be sent by a later start.
    EXPECT_EQ(panel->GetItem(1)->nStatus, ITEM_FAILED);
    EXPECT_EQ(panel->GetItem(2)->nStatus, ITEM_WAITING);
    EXPECT_STREQ(StatusText(2).GetString(), kStatusWaiting);
    EXPECT_TRUE(::IsWindowEnabled(List()));
}

// All 16 characters of the address reach the worker: 0x7f.0x0.0x0.0x1 is 127.0.0.1, and
// its first 15 characters name no host.
TEST_F(RunTest, SixteenCharacterAddressReachesTheServer) {
    const std::string folder = UseServerFolder();
    panel->SetIPPort("0x7f.0x0.0x0.0x1", ServerPort());
    ChooseInBox(temp.MakeFile("a.txt", 10));
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Kinds(), (std::vector<int>{HNK_SERVERSTATUS, HNK_FILERESULT, HNK_RUNFINISHED}));
    EXPECT_EQ(host.events[0].value, 1);
    EXPECT_EQ(StoredSize(folder + "/a.txt"), 10);
}

// An empty list and a list whose only row is unchecked are refused alike, each with the same
// message, and no run begins.
TEST_F(RunTest, NothingToSend) {
    EXPECT_FALSE(panel->StartUpload());
    ChooseInBox(temp.MakeFile("a.txt", 10));
    ClickCheckBox(0);
    EXPECT_FALSE(panel->StartUpload());
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kMsgNothingToSend, kMsgNothingToSend}));
    EXPECT_FALSE(panel->IsUploading());
}

TEST_F(RunTest, DestroyingThePanelDuringARun) {
    UseServerFolder();
    ChooseInBox(temp.MakeFile("large.bin", 150LL * 1048576));
    ASSERT_TRUE(panel->StartUpload());
    // The panel must be destroyed while bytes are flowing, not before the worker has connected.
    ASSERT_TRUE(PumpUntil([this] { return panel->GetSentBytes() > 0; }, 20000));
    const DWORD start = ::GetTickCount();
    ::DestroyWindow(panel->m_hWnd);  // frees every row and deletes the worker
    // The unsigned difference stays right even if the tick count wraps in between.
    EXPECT_LT(::GetTickCount() - start, 3000u);  // the worker ended by itself, not by force
    // The window is gone but the panel object is not, so it can still be asked for its rows and
    // its worker.
    EXPECT_EQ(panel->GetItemCount(), 0);
    EXPECT_EQ(panel->GetWorker(), nullptr);
}

// The host destroys the panel from inside the replace question's modal loop (the page
// closes): closing is prompt, the question ends as a cancel (the server keeps its copy),
// the worker ends its run by itself, and the panel object goes once its handler is done.
TEST_F(RunTest, DestroyingThePanelDuringTheReplaceQuestion) {
    const std::string folder = UseServerFolder();
    const std::string path = temp.MakeFile("asked.txt", 30);
    ChooseInBox(path);
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(WaitForEnd());
    // The new content has another size, so the stored size at the end tells the copies apart: 30
    // means kept, 70 would mean replaced.
    temp.MakeFile("asked.txt", 70);
    ChooseInBox(path);
    const CSSClientUpdate* worker = panel->GetWorker();
    CKernelHandle workerThread;
    DWORD start = 0;
    bool destroyed = false;
    boxes.onDialog = [&](HWND, UINT) {
        // The test opens its own handle before the window goes, because destroying the window
        // deletes the worker. An open handle keeps the thread's exit code readable after the
        // thread has ended.
        workerThread.reset(::OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, worker->GetThreadId()));
        start = ::GetTickCount();
        ::DestroyWindow(panel->m_hWnd);
        CWnd::DeleteWhenUnused(panel);
        // From here on the panel may be deleted at any time, so nothing below may use it.
        panel = nullptr;
        destroyed = true;
    };
    ASSERT_TRUE(panel->StartUpload());
    // WaitForEnd cannot serve here, since it reads the panel, which is null by then.
    ASSERT_TRUE(PumpUntil([&] { return destroyed; }, 30000));
    const DWORD closingMs = ::GetTickCount() - start;  // the question's handler has returned
    std::printf("closing took %lu ms\n", static_cast<unsigned long>(closingMs));
    EXPECT_LT(closingMs, 1000u);
    EXPECT_EQ(boxes.dialogs, (std::vector<UINT>{IDD_REPLACE}));
    ASSERT_TRUE(workerThread);
    // A timeout of 0 only looks and does not wait: the thread must have ended already.
    EXPECT_EQ(::WaitForSingleObject(workerThread.get(), 0), WAIT_OBJECT_0);
    // Preset to a value other than 0, so that a failed query cannot pass for a normal end.
    DWORD exitCode = STILL_ACTIVE;
    ::GetExitCodeThread(workerThread.get(), &exitCode);
    EXPECT_EQ(exitCode, 0u);  // ended by itself, not terminated
    EXPECT_EQ(StoredSize(folder + "/asked.txt"), 30);
}
