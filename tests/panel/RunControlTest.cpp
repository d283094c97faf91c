// Starting, stopping and repeating runs the way hosts drive them, through the real worker
// against the real zelkor-server: every run ends, re-uploads send each failed item once,
// and a start the panel refuses leaves the host's stop in force.
#include "PanelFixture.h"
#include "ServerControl.h"
#include "engine/SSClientUpdate.h"
#include "panel/PanelTexts.h"
#include "res/resource.h"

using namespace panel_text;

class RunControlTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        ASSERT_NE(CServerControl::Port(), 0) << "run under tests/support/with-server.sh";
        panel->SetIPPort("127.0.0.1", CServerControl::Port());
        AcceptEverything();
        folder = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& ch : folder)
            if (ch == '/') ch = '_';  // parameterised names
        panel->SetUploadPath(folder.c_str());
    }
    // Waits for the run to end; a run still going after the bound is stopped, so that a
    // failing test ends too.
    bool RunEnds(DWORD timeoutMs = 15000) {
        if (PumpUntil([this] { return !panel->IsUploading(); }, timeoutMs)) return true;
        panel->StopUpload();
        WorkerEnds();
        return false;
    }
    bool WorkerEnds() {
        return PumpUntil([this] { return panel->GetWorker()->Wait(0); }, 15000);
    }
    bool Stored(const std::string& name) const {
        CString path = CServerControl::Root() + folder.c_str() + "\\" + name.c_str();
        return ::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
    }
    std::vector<std::string> Results() const {
        std::vector<std::string> results;
        for (const HostEvent& event : host.events)
            if (event.kind == HNK_FILERESULT) results.push_back(event.name + (event.value ? " sent" : " failed"));
        return results;
    }
    int RunsFinished() const {
        return static_cast<int>(std::count_if(host.events.begin(), host.events.end(),
                                              [](const HostEvent& event) { return event.kind == HNK_RUNFINISHED; }));
    }
    std::string folder;
};

// ---- re-upload runs end ----

struct FailAgain {
    const char* why;
    bool deleteFile;        // the file is gone when it is sent
    const char* serverPath; // a destination the server refuses, or null for the test's own
};
void PrintTo(const FailAgain& fault, std::ostream* out) { *out << fault.why; }

class ReUploadFailsAgainTest : public RunControlTest, public ::testing::WithParamInterface<FailAgain> {};

TEST_P(ReUploadFailsAgainTest, EachFailedItemIsHandedOutOnceAndTheRunEnds) {
    const FailAgain& fault = GetParam();
    if (fault.serverPath) panel->SetUploadPath(fault.serverPath);
    const std::string path = temp.MakeFile("again.txt", 20);
    ChooseInBox(path);
    if (fault.deleteFile) ::DeleteFileA(path.c_str());
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(RunEnds());
    ASSERT_EQ(panel->GetItem(0)->nStatus, ITEM_FAILED);

    host.events.clear();
    ASSERT_TRUE(panel->ReUpload());
    ASSERT_TRUE(RunEnds()) << "the re-upload run did not end";
    EXPECT_EQ(Results(), (std::vector<std::string>{"again.txt failed"}));
    EXPECT_EQ(RunsFinished(), 1);
    EXPECT_EQ(host.events.back().kind, HNK_RUNFINISHED);
    EXPECT_EQ(host.events.back().value, 0);  // the run's outcome: a file failed
    EXPECT_EQ(panel->GetItem(0)->nStatus, ITEM_FAILED);
    EXPECT_STREQ(StatusText(0), kStatusFailed);
    EXPECT_FALSE(panel->IsReUploading());
}

INSTANTIATE_TEST_SUITE_P(Faults, ReUploadFailsAgainTest,
                         ::testing::Values(FailAgain{"file removed", true, nullptr},
                                           FailAgain{"destination refused", false, "bad:place"}),
                         [](const ::testing::TestParamInfo<FailAgain>& info) {
                             return info.param.deleteFile ? "FileRemoved" : "DestinationRefused";
                         });

TEST_F(RunControlTest, ReUploadDuringAnOrdinaryRunKeepsItsRowsAndTakesFailedRowsAbove) {
    const std::string first = temp.MakeFile("a.txt", 10);
    ChooseInBox(first);
    for (const char* name : {"b.txt", "c.txt", "d.txt"}) ChooseInBox(temp.MakeFile(name, 10));
    ::DeleteFileA(first.c_str());  // fails in the ordinary run
    BOOL joined = FALSE;
    int totalAfterJoin = 0;
    host.onEvent = [&](const HostEvent& event) {
        if (event.kind != HNK_FILERESULT || event.name != "b.txt") return;
        temp.MakeFile("a.txt", 10);  // can be sent now
        joined = panel->ReUpload();  // a.txt lies above the row being handed out
        totalAfterJoin = panel->GetRunTotal();
    };
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(RunEnds());
    EXPECT_TRUE(joined);
    EXPECT_EQ(totalAfterJoin, 5);  // four rows, and a.txt once more
    EXPECT_EQ(Results(), (std::vector<std::string>{"a.txt failed", "b.txt sent", "a.txt sent", "c.txt sent",
                                                   "d.txt sent"}));
    for (int row = 0; row < 4; ++row) EXPECT_EQ(panel->GetItem(row)->nStatus, ITEM_SUCCEEDED) << row;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) EXPECT_TRUE(Stored(name)) << name;
    EXPECT_EQ(RunsFinished(), 1);
    EXPECT_EQ(host.events.back().value, 1);
    EXPECT_TRUE(panel->IsUploadSucc());
}

TEST_F(RunControlTest, ACoursewareFileNotReplacedIsNotAskedAboutAgainInTheRun) {
    ClickType(IDC_UPLOAD_TYPE_COURSE);
    temp.MakeFile("course\\a.txt", 10);
    BeforeBrowse();
    ChooseInBox(temp.Path() + "\\course");
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(RunEnds());
    BeforeBrowse();  // the same package again: the server has its file
    ChooseInBox(temp.Path() + "\\course");
    boxes.onDialog = [](HWND dialog, UINT) {
        ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_REPLACE_SKIP, BN_CLICKED), 0);
    };
    host.events.clear();
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(RunEnds(5000)) << "the question came back again and again";
    EXPECT_EQ(boxes.dialogs, (std::vector<UINT>{IDD_REPLACE}));
    EXPECT_EQ(RunsFinished(), 1);
    Pump(50);  // the skip is posted
    EXPECT_EQ(panel->GetItem(0)->nStatus, ITEM_WAITING);
    EXPECT_STREQ(StatusText(0), kStatusCancelled);
}

TEST_F(RunControlTest, TakingTheItemBeingSentOutDuringTheRunEndsTheRun) {
    ChooseInBox(temp.MakeFile("large.bin", 150LL * 1048576));
    ChooseInBox(temp.MakeFile("next.txt", 10));
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(PumpUntil([this] { return panel->GetSentBytes() > 0; }, 20000));
    SetCheckByMessage(0, false);  // the list is disabled, but any program may send it this
    EXPECT_STREQ(StatusText(0), kStatusCancelled);
    EXPECT_TRUE(RunEnds(15000)) << "the worker ended but the run went on";
    EXPECT_TRUE(WorkerEnds());
    EXPECT_TRUE(::IsWindowEnabled(List()));
    EXPECT_EQ(panel->GetItem(0)->nStatus, ITEM_WAITING);
    EXPECT_EQ(panel->GetItem(1)->nStatus, ITEM_WAITING);
    EXPECT_FALSE(Stored("next.txt"));
    EXPECT_EQ(RunsFinished(), 0);
}

// ---- a refused start keeps the stop ----

enum class StopPlace { InFileResult, InReplaceQuestion };
void PrintTo(StopPlace place, std::ostream* out) {
    *out << (place == StopPlace::InFileResult ? "in a file result" : "in the replace question");
}

class RefusedStartTest : public RunControlTest, public ::testing::WithParamInterface<StopPlace> {};

TEST_P(RefusedStartTest, TheStoppedRunStaysStopped) {
    const bool inQuestion = GetParam() == StopPlace::InReplaceQuestion;
    const std::string asked = temp.MakeFile("asked.txt", 30);
    if (inQuestion) {  // the server has it already: the question comes up
        ChooseInBox(asked);
        ASSERT_TRUE(panel->StartUpload());
        ASSERT_TRUE(RunEnds());
        host.events.clear();
    }
    ChooseInBox(asked);
    ChooseInBox(temp.MakeFile("later1.txt", 10));
    ChooseInBox(temp.MakeFile("later2.txt", 10));

    int starts = 0;
    BOOL restarted = TRUE;
    auto stopAndStart = [&] {
        ++starts;
        panel->StopUpload();
        restarted = panel->StartUpload();  // inside the stopped run: refused
    };
    if (inQuestion) {
        boxes.onDialog = [&](HWND dialog, UINT) {
            stopAndStart();
            ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_REPLACE_REPLACE, BN_CLICKED), 0);
        };
    } else {
        host.onEvent = [&](const HostEvent& event) {
            if (event.kind == HNK_FILERESULT && starts == 0) stopAndStart();
        };
    }
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(PumpUntil([&] { return starts > 0; }, 15000));
    ASSERT_TRUE(WorkerEnds());
    Pump(50);

    EXPECT_FALSE(restarted);
    EXPECT_FALSE(panel->IsUploading());
    EXPECT_EQ(RunsFinished(), 0) << "a stopped run reported as finished";
    const int firstLater = panel->GetItemCount() - 2;
    for (int row = firstLater; row < panel->GetItemCount(); ++row)
        EXPECT_EQ(panel->GetItem(row)->nStatus, ITEM_WAITING) << row;
    EXPECT_FALSE(Stored("later1.txt"));
    EXPECT_FALSE(Stored("later2.txt"));
}

// The stop reaches the worker as a cancel that the server, gone meanwhile, never confirms:
// the worker counts the file as failed and ends its run by finishing it. The host stopped
// that run, so it hears of no finish.
TEST_F(RunControlTest, AStopTheServerCannotConfirmIsNoFinish) {
    struct RestartServer {
        ~RestartServer() {
            if (CServerControl::Port() == 0) CServerControl::Start();
        }
    } restart;
    const std::string asked = temp.MakeFile("asked.txt", 30);
    ChooseInBox(asked);
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(RunEnds());
    host.events.clear();
    ChooseInBox(asked);  // the server has it: the question comes up
    ChooseInBox(temp.MakeFile("later.txt", 10));
    bool killed = false;
    bool questioned = false;
    boxes.onDialog = [&](HWND dialog, UINT) {
        questioned = true;
        panel->StopUpload();
        killed = CServerControl::Kill();
        ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_REPLACE_REPLACE, BN_CLICKED), 0);
    };
    ASSERT_TRUE(panel->StartUpload());
    ASSERT_TRUE(PumpUntil([&] { return questioned && panel->GetWorker()->Wait(0); }, 20000));
    Pump(50);
    ASSERT_TRUE(killed);
    EXPECT_EQ(RunsFinished(), 0) << "a stopped run reported as finished";
    EXPECT_FALSE(panel->IsUploading());
    EXPECT_EQ(panel->GetItem(2)->nStatus, ITEM_WAITING);
}

INSTANTIATE_TEST_SUITE_P(Places, RefusedStartTest,
                         ::testing::Values(StopPlace::InFileResult, StopPlace::InReplaceQuestion),
                         [](const ::testing::TestParamInfo<StopPlace>& info) {
                             return info.param == StopPlace::InFileResult ? "InFileResult" : "InReplaceQuestion";
                         });
