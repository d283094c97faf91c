// A model-based test of the panel: seeded random sequences of what users and hosts do
// (browse files, folders and courseware packages, check boxes by mouse and by Space, delete
// rows, change the type, start, stop and repeat runs, answer or close the replace question,
// spoil files between adding and sending, stop and restart the server), through the real
// worker against the real zelkor-server, with the panel's invariants checked after every
// step and at every host notification.
//
//   ZELKOR_MODEL_SEED=N    replays seed N alone
//   ZELKOR_MODEL_STEPS=K   steps per seed (default 300)
#include "PanelFixture.h"
#include "ServerControl.h"
#include "engine/SSClientUpdate.h"
#include "framework/Handles.h"
#include "panel/PanelTexts.h"
#include "res/resource.h"

#include <deque>
#include <map>
#include <random>
#include <set>
#include <sstream>

using namespace panel_text;

namespace {

const DWORD kRunBoundMs = 20000;  // a run of a few small files ends well within this

std::vector<unsigned> Seeds() {
    if (const char* seed = std::getenv("ZELKOR_MODEL_SEED")) return {static_cast<unsigned>(std::strtoul(seed, nullptr, 10))};
    return {11, 23, 37, 41, 59};
}

int Steps() {
    const char* steps = std::getenv("ZELKOR_MODEL_STEPS");
    return steps ? std::atoi(steps) : 300;
}

bool Is(const CString& text, const char* expected) { return std::strcmp(text, expected) == 0; }

// The status texts a row of each status may show.
bool TextFitsStatus(int status, const CString& text) {
    switch (status) {
    case ITEM_WAITING:
        return Is(text, kStatusWaiting) || Is(text, kStatusCancelled);
    case ITEM_UPLOADING:
        return Is(text, kStatusUploading);
    case ITEM_SUCCEEDED:
        return Is(text, kStatusSucceeded);
    case ITEM_FAILED:  // failed; skipped in a re-upload run; taken back into the next one
        return Is(text, kStatusFailed) || Is(text, kStatusCancelled) || Is(text, kStatusWaiting);
    default:
        return false;
    }
}

}  // namespace

class PanelModelTest : public PanelTest, public ::testing::WithParamInterface<unsigned> {
protected:
    // What the host saw of one run.
    struct Run {
        DWORD started = 0;
        bool stoppedInQuestion = false;  // its worker waited for the answer: it cannot finish
        bool joined = false;  // a re-upload joined this ordinary run
        int finished = 0;
        std::map<std::string, int> rows;  // rows of each item name when the run began
        std::map<std::string, int> results;
        std::map<std::string, int> sent;
    };

    void SetUp() override {
        PanelTest::SetUp();
        ASSERT_NE(CServerControl::Port(), 0) << "run under tests/support/with-server.sh";
        panel->SetIPPort("127.0.0.1", CServerControl::Port());
        panel->SetUploadPath(("model-" + std::to_string(GetParam())).c_str());
        panel->SetLimitSizeForTotal(1);  // the space warning comes up now and then
        AcceptEverything();
        host.onEvent = [this](const HostEvent& event) { OnHostEvent(event); };
        boxes.onDialog = [this](HWND dialog, UINT) { AnswerReplaceQuestion(dialog); };
    }

    void TearDown() override {
        if (panel) {
            panel->StopUpload();
            PumpUntil([this] { return panel->GetWorker()->Wait(0); }, 15000);
        }
        locks.clear();
        if (CServerControl::Port() == 0) CServerControl::Start();
        PanelTest::TearDown();
    }

    // ---- randomness and the trail printed with a failure ----

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool Chance(int percent) { return Pick(100) < percent; }
    void Note(const std::string& what) {
        trail.push_back(what);
        if (trail.size() > 12) trail.pop_front();
    }
    std::string Trail() const {
        std::ostringstream out;
        out << "seed " << GetParam() << " (replay: ZELKOR_MODEL_SEED=" << GetParam() << "), step " << step
            << "; last steps:";
        for (const std::string& what : trail) out << "\n  " << what;
        return out.str();
    }
    void Fail(const std::string& what) {
        ADD_FAILURE() << what << "\n" << Trail();
        broken = true;
    }

    // ---- files ----

    long RandomSize() {
        switch (Pick(10)) {
        case 0:
            return 0;  // refused as empty
        case 1:
        case 2:
            return 65536 + Pick(80000);  // two or three blocks
        default:
            return 1 + Pick(3000);
        }
    }
    std::string NewFile(const std::string& relative) {
        const long size = RandomSize();
        const std::string path = temp.MakeFile(relative, size);
        sizes[path] = size;
        return path;
    }
    std::string NewFolder() {
        const std::string name = "pkg" + std::to_string(++made);
        const int files = 1 + Pick(3);
        for (int i = 0; i < files; ++i) NewFile(name + "\\f" + std::to_string(i) + ".txt");
        if (Chance(40)) NewFile(name + "\\sub\\s.txt");
        folders.push_back(temp.Path() + "\\" + name);
        return folders.back();
    }

    // ---- the steps ----

    void Browse() {
        FileEditNotify notify = BeforeBrowse();
        std::free(notify.pszFilter);
        if (notify.nResult == -1) {
            Note("browse refused during a run");
            if (!panel->IsUploading()) Fail("browse refused while idle");
            return;
        }
        std::string chosen;
        if (panel->GetUploadType() == UPTYPE_FILES) {
            if (!sizes.empty() && Chance(40)) {
                auto known = sizes.begin();
                std::advance(known, Pick(static_cast<int>(sizes.size())));
                chosen = known->first;  // a duplicate, or a sent namesake added again
            } else {
                chosen = NewFile("file" + std::to_string(++made) + ".txt");
            }
        } else {
            chosen = !folders.empty() && Chance(30) ? folders[Pick(static_cast<int>(folders.size()))] : NewFolder();
        }
        Note("browse " + chosen.substr(temp.Path().size()));
        ChooseInBox(chosen);
    }

    void Toggle() {
        if (panel->GetItemCount() == 0) return;
        const int row = Pick(panel->GetItemCount());
        const bool before = Checked(row);
        if (!::IsWindowEnabled(List())) {
            // Looked at before the run's messages are handled: they may change boxes too.
            Note("click on the disabled list, row " + std::to_string(row));
            if (!PressCheckBox(row)) Fail("no check box in row " + std::to_string(row));
            if (Checked(row) != before) Fail("a disabled list took a click");
            return;
        }
        // A stopped run's worker may still answer (a skipped file loses its check): the box
        // is the user's alone once the worker has ended.
        const bool alone = panel->GetWorker()->Wait(0);
        const bool bySpace = Chance(50);
        Note(std::string(bySpace ? "Space" : "click") + " on row " + std::to_string(row));
        if (bySpace) {
            PressSpace(row);
        } else {
            ClickCheckBox(row);
        }
        if (alone && Checked(row) == before) Fail("the box did not change");
    }

    void DeleteOne() {
        if (panel->IsUploading() || panel->GetItemCount() == 0) return;
        const int row = Pick(panel->GetItemCount());
        for (int other = 0; other < panel->GetItemCount(); ++other) panel->m_listFiles.SetSelected(other, other == row);
        boxes.boxAnswer = Chance(85) ? IDOK : IDCANCEL;
        Note("delete row " + std::to_string(row) + (boxes.boxAnswer == IDOK ? "" : " (cancelled)"));
        ::SendMessageA(panel->m_hWnd, WM_COMMAND, ID_UPLOAD_DELETE_SELECTED, 0);
        boxes.boxAnswer = IDOK;
    }

    void DeleteAll() {
        if (panel->IsUploading()) return;
        Note("delete all");
        ::SendMessageA(panel->m_hWnd, WM_COMMAND, ID_UPLOAD_DELETE_ALL, 0);
    }

    void ChangeType() {
        const int ids[3] = {IDC_UPLOAD_TYPE_FILE, IDC_UPLOAD_TYPE_FOLDER, IDC_UPLOAD_TYPE_COURSE};
        const int type = Pick(3);
        Note("type " + std::to_string(type + 1));
        ClickType(ids[type]);
    }

    void Start() {
        const bool wasRunning = panel->IsUploading();
        const BOOL started = panel->StartUpload();
        Note(std::string("start: ") + (started ? "running" : "refused"));
        if (wasRunning && !started) Fail("a start during a run gave FALSE");
        if (!wasRunning && started) BeginRun();
    }

    void Stop() {
        Note("stop");
        panel->StopUpload();
        if (panel->IsUploading()) Fail("still running after a stop");
    }

    void ReUpload() {
        const bool wasRunning = panel->IsUploading();
        const bool wasReUpload = panel->IsReUploading();
        const BOOL result = panel->ReUpload();
        Note(std::string("re-upload: ") + (result ? "running" : "refused"));
        if (!result) return;
        if (!wasRunning) {
            BeginRun();
        } else if (!wasReUpload && !runs.empty()) {
            runs.back().joined = true;
        }
    }

    // Deletes a file of the list, or holds it open so that nobody else can read it.
    void SpoilFile() {
        if (sizes.empty()) return;
        auto victim = sizes.begin();
        std::advance(victim, Pick(static_cast<int>(sizes.size())));
        if (Chance(50)) {
            Note("delete file " + victim->first.substr(temp.Path().size()));
            ::DeleteFileA(victim->first.c_str());
        } else {
            Note("lock file " + victim->first.substr(temp.Path().size()));
            locks.emplace_back(::CreateFileA(victim->first.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
        }
    }

    void MendFiles() {
        Note("mend files");
        locks.clear();
        for (const auto& file : sizes)
            if (::GetFileAttributesA(file.first.c_str()) == INVALID_FILE_ATTRIBUTES) temp.MakeFile(file.first.substr(temp.Path().size() + 1), file.second);
    }

    void ServerDownOrUp() {
        if (CServerControl::Port() != 0) {
            Note("server stopped");
            if (!CServerControl::Kill()) Fail("the server did not stop");
        } else {
            Note("server started");
            if (!CServerControl::Start()) Fail("the server did not start");
            panel->SetIPPort("127.0.0.1", CServerControl::Port());
        }
    }

    // Waits for the run to end: by its final notification, or, when its worker could not
    // connect (the panel then waits for the host), by the host's stop.
    void WaitForEnd() {
        Note("wait for the end of the run");
        const DWORD start = ::GetTickCount();
        while (panel->IsUploading()) {
            if (Stalled()) {
                Stop();
                break;
            }
            if (::GetTickCount() - start > kRunBoundMs) {
                Fail("the run did not end");
                return;
            }
            PumpUntil([this] { return !panel->IsUploading() || Stalled(); }, 200);
        }
    }

    void AnswerReplaceQuestion(HWND dialog) {
        if (Chance(10)) {  // the host stops the run while the question is open
            Note("stop and start while the question is open");
            if (panel->IsUploading() && !runs.empty()) runs.back().stoppedInQuestion = true;
            Stop();
            if (panel->StartUpload()) Fail("a start inside the stopped run's question was accepted");
        }
        struct Answer {
            const char* what;
            UINT message;
            WPARAM wParam;
        };
        static const Answer answers[] = {
            {"answer replace", WM_COMMAND, MAKEWPARAM(IDC_REPLACE_REPLACE, BN_CLICKED)},
            {"answer copy", WM_COMMAND, MAKEWPARAM(IDC_REPLACE_COPY, BN_CLICKED)},
            {"answer replace all", WM_COMMAND, MAKEWPARAM(IDC_REPLACE_ALL, BN_CLICKED)},
            {"answer skip", WM_COMMAND, MAKEWPARAM(IDC_REPLACE_SKIP, BN_CLICKED)},
            {"close the question", WM_CLOSE, 0},
        };
        const Answer& answer = answers[Pick(5)];
        Note(answer.what);
        ::PostMessageA(dialog, answer.message, answer.wParam, 0);
    }

    // ---- what the host sees ----

    void BeginRun() {
        runs.emplace_back();
        runs.back().started = ::GetTickCount();
        for (int row = 0; row < panel->GetItemCount(); ++row) ++runs.back().rows[ItemNameOf(*panel->GetItem(row))];
        serverStatus = 1;  // until its worker says otherwise
    }

    void OnHostEvent(const HostEvent& event) {
        if (event.kind == HNK_SERVERSTATUS) serverStatus = event.value;
        if (runs.empty() || (event.kind != HNK_FILERESULT && event.kind != HNK_RUNFINISHED)) return;
        Run& run = runs.back();
        if (event.kind == HNK_FILERESULT) {
            // Two rows may share a name (a namesake added while the other was unchecked): each
            // item is sent at most once a run, and reported at most once more after a re-upload
            // joined the run.
            const int items = run.rows[event.name];
            if (++run.results[event.name] > items * (run.joined ? 2 : 1))
                Fail("more results for " + event.name + " than its items allow in one run");
            if (event.value && ++run.sent[event.name] > items) Fail(event.name + " was sent twice in one run");
            return;
        }
        if (++run.finished > 1) Fail("a run finished twice");
        if (run.stoppedInQuestion) Fail("a run stopped during the replace question reported finished");
        bool anyFailed = false;
        for (int row = 0; row < panel->GetItemCount(); ++row)
            anyFailed |= panel->GetItem(row)->nStatus == ITEM_FAILED && Eligible(row);
        // A run that could not connect (ServerStatus 0 right before its end) did not succeed
        // either, with every row it would have sent still waiting.
        const bool connectFailed = serverStatus == 0;
        if ((event.value != 0) == (anyFailed || connectFailed)) Fail("the run's outcome does not match its rows");
    }

    // A run whose worker could not connect: it waits for the host's stop.
    bool Stalled() const { return serverStatus == 0 && panel->GetWorker()->Wait(0); }

    bool Eligible(int row) const { return panel->GetUploadType() == UPTYPE_COURSEWARE || Checked(row); }

    std::string ExpectedNames(long mask) const {
        std::set<std::string> seen;
        std::string names;
        for (int row = 0; row < panel->GetItemCount(); ++row) {
            const UploadItem* item = panel->GetItem(row);
            if (!Eligible(row) || !(item->nStatus & mask)) continue;
            const std::string name = ItemNameOf(*item);
            if (!seen.insert(name).second) continue;
            names += (names.empty() ? "" : "|") + name;
        }
        return names;
    }

    // ---- the invariants ----

    void CheckInvariants() {
        if (panel->GetListBytes() != CountedBytes())
            Fail("space total " + std::to_string(panel->GetListBytes()) + ", rows count " +
                 std::to_string(CountedBytes()));
        const bool running = panel->IsUploading() != FALSE;
        const bool workerEnded = panel->GetWorker()->Wait(0);
        int uploading = 0;
        int checked = 0;
        int checkedRow = -1;
        for (int row = 0; row < panel->GetItemCount(); ++row) {
            const UploadItem* item = panel->GetItem(row);
            if (item->nIndex != row) Fail("row " + std::to_string(row) + " has nIndex " + std::to_string(item->nIndex));
            if (!TextFitsStatus(item->nStatus, StatusText(row)))
                Fail("row " + std::to_string(row) + " status " + std::to_string(item->nStatus) + " shows another text");
            if (item->nStatus == ITEM_UPLOADING) ++uploading;
            if (Checked(row)) {
                ++checked;
                checkedRow = row;
            }
        }
        if (uploading > 1) Fail("more than one row is being sent");
        if (uploading && !running && workerEnded) Fail("a row is still being sent after its run");
        if (::IsWindowEnabled(List()) == (running ? TRUE : FALSE)) Fail("the list is enabled during a run, or not after it");
        if (running) {
            const int done = panel->GetSucceededCount() + panel->GetFailedCount();
            if (done > panel->GetStartedCount() || panel->GetStartedCount() > panel->GetRunTotal())
                Fail("counters: " + std::to_string(done) + " done, " + std::to_string(panel->GetStartedCount()) +
                     " started, " + std::to_string(panel->GetRunTotal()) + " in the run");
            if (!runs.empty() && !Stalled() && ::GetTickCount() - runs.back().started > kRunBoundMs)
                Fail("the run did not end within its bound");
        }
        if (panel->GetUploadType() == UPTYPE_COURSEWARE) {
            if (checked > 1) Fail("more than one master file is checked");
            if (checked == 1 && !Is(panel->GetMasterFileName(), ItemNameOf(*panel->GetItem(checkedRow))))
                Fail("the checked row is not the master file");
        }
        for (long mask : {1L, 2L, 4L, 8L, 9L, 12L, 0xFFFFL})
            if (std::string(panel->GetFilesListEx(mask)) != ExpectedNames(mask))
                Fail("name list for mask " + std::to_string(mask) + ": " + std::string(panel->GetFilesListEx(mask)) +
                     " where the rows give " + ExpectedNames(mask));
        if (std::string(panel->GetFilesList()) != ExpectedNames(0xFFFF)) Fail("GetFilesList does not match the rows");
    }

    void RunModel() {
        struct Action {
            int weight;
            void (PanelModelTest::*act)();
        };
        const Action actions[] = {
            {16, &PanelModelTest::Browse},    {12, &PanelModelTest::Toggle},     {3, &PanelModelTest::DeleteOne},
            {1, &PanelModelTest::DeleteAll},  {3, &PanelModelTest::ChangeType},  {12, &PanelModelTest::Start},
            {4, &PanelModelTest::Stop},       {6, &PanelModelTest::ReUpload},    {4, &PanelModelTest::SpoilFile},
            {3, &PanelModelTest::MendFiles},  {1, &PanelModelTest::ServerDownOrUp}, {8, &PanelModelTest::WaitForEnd},
        };
        int totalWeight = 0;
        for (const Action& action : actions) totalWeight += action.weight;
        for (step = 1; step <= Steps() && !broken; ++step) {
            // Each step draws from its own stream: a replay takes the same actions in the same
            // order even where the worker's timing made an earlier step draw more or less.
            rng.seed(GetParam() * 1000003u + static_cast<unsigned>(step));
            if (CServerControl::Port() == 0 && Chance(15)) {
                ServerDownOrUp();  // a stopped server comes back soon
            } else {
                int ticket = Pick(totalWeight);
                for (const Action& action : actions) {
                    if ((ticket -= action.weight) >= 0) continue;
                    (this->*action.act)();
                    break;
                }
            }
            Pump(static_cast<DWORD>(Pick(25)));
            CheckInvariants();
        }
        if (!broken) {
            ++step;
            WaitForEnd();
            CheckInvariants();
        }
        int results = 0;
        for (const Run& run : runs)
            for (const auto& name : run.results) results += name.second;
        std::printf("seed %u: %d steps, %zu runs, %d file results, %zu replace questions, %d rows left\n", GetParam(),
                    step - 1, runs.size(), results, boxes.dialogs.size(), panel->GetItemCount());
    }

    std::mt19937 rng;
    int step = 0;
    bool broken = false;
    int made = 0;
    long serverStatus = 1;
    std::deque<std::string> trail;
    std::map<std::string, long> sizes;  // every file made, by path
    std::vector<std::string> folders;
    std::vector<CFileHandle> locks;
    std::vector<Run> runs;
};

TEST_P(PanelModelTest, InvariantsHoldForRandomUse) { RunModel(); }

INSTANTIATE_TEST_SUITE_P(Seeds, PanelModelTest, ::testing::ValuesIn(Seeds()),
                         [](const ::testing::TestParamInfo<unsigned>& info) { return "seed" + std::to_string(info.param); });
