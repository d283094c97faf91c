// The model-based test over the models natively: seeded random sequences of what users,
// hosts and the worker do (add files, folders and courseware packages, check boxes, delete
// rows, change the type, start, stop and repeat runs, files that succeed, fail, are skipped
// or vanish, a server that goes away), driven through the same model calls the panel makes,
// with the panel's invariants checked after every step. The Wine test (tests/panel/
// ModelTest.cpp) checks the same invariants on the real panel; this one runs thousands of
// seeds in seconds.
//
//   ZELKOR_MODEL_SEEDS=N   seeds 1..N (default 4000)
//   ZELKOR_MODEL_SEED=N    replays seed N alone
//   ZELKOR_MODEL_STEPS=K   steps per seed (default 300)
#include "ModelFixture.h"
#include "panel/model/AddRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using namespace model_test;

namespace {

bool TextFitsStatus(int status, RowText text) {
    switch (status) {
    case ITEM_WAITING:
        return text == RowText::Waiting || text == RowText::Cancelled;
    case ITEM_UPLOADING:
        return text == RowText::Uploading;
    case ITEM_SUCCEEDED:
        return text == RowText::Succeeded;
    case ITEM_FAILED:  // failed; skipped in a re-upload run; taken back into the next one
        return text == RowText::Failed || text == RowText::Cancelled || text == RowText::Waiting;
    default:
        return false;
    }
}

// One seed: the panel's glue around the models, a worker that behaves as the real one, and
// the checks.
class Simulation {
public:
    explicit Simulation(unsigned seed) : m_seed(seed) {
        m_settings.SetFilterFileName(".*");
        m_settings.SetLimitSizeForTotal(1);  // the space warning comes up now and then
        m_settings.SetMultiDirSeries(1);
    }

    // The failure, or empty.
    std::string Run(int steps) {
        struct Action {
            int weight;
            void (Simulation::*act)();
        };
        const Action actions[] = {
            {16, &Simulation::Browse},        {12, &Simulation::Toggle},     {3, &Simulation::DeleteOne},
            {2, &Simulation::DeleteAll},      {3, &Simulation::ChangeType},  {12, &Simulation::Start},
            {4, &Simulation::Stop},           {6, &Simulation::ReUpload},    {4, &Simulation::SpoilFile},
            {2, &Simulation::ServerDownOrUp}, {30, &Simulation::WorkerStep}, {4, &Simulation::WaitForEnd},
        };
        int totalWeight = 0;
        for (const Action& action : actions) totalWeight += action.weight;
        // Nothing here depends on timing: one stream per seed replays it exactly.
        m_rng.seed(m_seed);
        for (m_step = 1; m_step <= steps && m_failure.empty(); ++m_step) {
            int ticket = Pick(totalWeight);
            for (const Action& action : actions) {
                if ((ticket -= action.weight) >= 0) continue;
                (this->*action.act)();
                break;
            }
            CheckInvariants();
        }
        if (m_failure.empty()) {
            WaitForEnd();
            CheckInvariants();
        }
        return m_failure;
    }

    int runs = 0;
    int results = 0;

private:
    // ---- randomness and the trail printed with a failure ----
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    bool Chance(int percent) { return Pick(100) < percent; }
    void Note(const std::string& what) {
        m_trail.push_back(what);
        if (m_trail.size() > 16) m_trail.pop_front();
    }
    void Fail(const std::string& what) {
        if (!m_failure.empty()) return;
        std::ostringstream out;
        out << what << "\nseed " << m_seed << " (replay: ZELKOR_MODEL_SEED=" << m_seed << "), step " << m_step
            << "; last steps:";
        for (const std::string& step : m_trail) out << "\n  " << step;
        m_failure = out.str();
    }

    // ---- files (a file system of names and sizes) ----
    long RandomSize() {
        switch (Pick(12)) {
        case 0:
            return 0;  // refused as empty
        case 1:
            return 3 * 1048576;  // over the file limit the test sets now and then
        case 2:
        case 3:
            return 65536 + Pick(80000);
        default:
            return 1 + Pick(3000);
        }
    }
    std::string NewFile(const std::string& path) {
        m_files[path] = RandomSize();
        return path;
    }

    // ---- the user's and the host's steps, as the panel's glue makes them ----
    void AddFile(const std::string& path, int nRelStart) {
        if (m_rules.IsDuplicate(path.c_str(), nRelStart)) return;
        auto file = m_files.find(path);
        if (file == m_files.end() || file->second < 0) return;  // gone: the file system has no size
        if (m_rules.JudgeSized(path.c_str(), 0, static_cast<std::uint32_t>(file->second)) == AddVerdict::Add)
            m_list.Append(path.c_str(), nRelStart, file->second);
    }

    void Browse() {
        if (m_run.IsRunning()) {
            Note("browse refused during a run");
            return;
        }
        m_settings.SetLimitSizeForFile(Chance(80) ? 2 : 4);
        m_rules.BeforeChoosing();
        if (m_list.Type() == UPTYPE_FILES) {
            std::string path;
            if (!m_files.empty() && Chance(40)) {
                auto known = m_files.begin();
                std::advance(known, Pick(static_cast<int>(m_files.size())));
                path = known->first;  // a duplicate, or a sent namesake added again
            } else {
                // Now and then a name in double-byte characters, with a trail byte of 'A'.
                path = NewFile("C:\\in\\" + std::string(Chance(15) ? "\xB1\x41" : "file") + std::to_string(++m_made) +
                               (Chance(50) ? ".txt" : ".TXT"));
            }
            Note("browse " + path);
            AddFile(path, 0);
        } else {
            const std::string folder =
                "C:\\in\\pkg" + std::to_string(Chance(30) && m_made ? Pick(m_made) + 1 : ++m_made);
            m_rules.BeginFolder(folder.c_str());
            Note("browse folder " + folder);
            const int nRelStart = static_cast<int>(std::string("C:\\in\\").size());
            const int files = 1 + Pick(3);
            for (int i = 0; i < files; ++i) {
                const std::string path = folder + "\\f" + std::to_string(i) + ".txt";
                if (!m_files.count(path)) NewFile(path);
                AddFile(path, nRelStart);
            }
            // Two levels down: beyond the series of 1, never walked.
            const std::string deep = folder + "\\sub\\deep";
            if (m_rules.WithinDepth(deep.c_str())) Fail("a folder beyond the series was walked");
            if (m_rules.WithinDepth((folder + "\\sub").c_str())) AddFile(NewFile(folder + "\\sub\\s.txt"), nRelStart);
        }
    }

    void Toggle() {
        if (m_list.Count() == 0) return;
        const int row = Pick(m_list.Count());
        if (m_run.IsRunning()) {
            Note("click on the disabled list, row " + std::to_string(row));
            return;  // the list is disabled during a run
        }
        Note("toggle row " + std::to_string(row));
        const bool before = m_list.Checked(row);
        if (m_list.OnUserCheck(row, !before)) m_cancel = true;
        if (m_list.Checked(row) == before) Fail("the box did not change");
    }

    void DeleteOne() {
        if (m_run.IsRunning() || m_list.Count() == 0) return;
        const int row = Pick(m_list.Count());
        Note("delete row " + std::to_string(row));
        const bool sending = m_list.IsSending(row);
        m_list.Remove(row);
        m_list.Renumber();
        if (sending) m_cancel = true;
    }

    void DeleteAll() {
        if (m_run.IsRunning()) return;
        Note("delete all");
        const bool sending = m_list.AnySending();
        m_list.RemoveAll();
        if (sending) m_cancel = true;
    }

    void ChangeType() {
        const int type = 1 + Pick(3);
        const int current = m_list.Type();
        Note("type " + std::to_string(type));
        if (type == current) return;
        if (!m_run.MayChangeType(current, type)) {
            if (current != UPTYPE_COURSEWARE && type != UPTYPE_COURSEWARE) Fail("files and folder refused in a run");
            return;
        }
        m_list.ClearForType(type);
        m_run.TypeChanged();
        m_list.SetType(type);
    }

    bool StartRun() {
        if (m_run.IsRunning()) return true;
        DrainWorker();  // WaitForIdleWorker: the stopped run's worker ends first
        if (!m_run.Prepare()) return false;
        // The worker starts (it is idle): it clears its cancel and connects.
        m_workerAlive = true;
        m_cancel = false;
        m_connected = m_everConnected = false;
        m_holding = -1;
        m_run.Began(true);
        BeginRun();
        return true;
    }

    void Start() {
        const bool wasRunning = m_run.IsRunning();
        const bool started = StartRun();
        Note(std::string("start: ") + (started ? "running" : "refused"));
        if (wasRunning && !started) Fail("a start during a run was refused");
    }

    void Stop() {
        Note("stop");
        if (!m_run.IsRunning()) return;
        m_cancel = true;
        m_run.Stop();
    }

    void ReUpload() {
        const bool wasRunning = m_run.IsRunning();
        bool result = false;
        switch (m_run.ReUpload()) {
        case CUploadRun::ReUploadStep::AlreadyOn:
            result = true;
            break;
        case CUploadRun::ReUploadStep::NothingFailed:
            break;
        case CUploadRun::ReUploadStep::Joined:
            result = true;
            if (!m_runs.empty()) m_runs.back().joined = true;
            break;
        case CUploadRun::ReUploadStep::StartRun:
            m_run.SetReUpload(StartRun());
            result = m_run.IsReUpload();
            break;
        }
        Note(std::string("re-upload: ") + (result ? "running" : "refused"));
        if (result && !m_run.IsRunning()) Fail("a re-upload said yes without a run");
        if (wasRunning && !m_run.IsRunning()) Fail("a re-upload ended the run");
    }

    void SpoilFile() {
        if (m_files.empty()) return;
        auto victim = m_files.begin();
        std::advance(victim, Pick(static_cast<int>(m_files.size())));
        Note("spoil " + victim->first);
        m_unreadable.insert(victim->first);
        if (Chance(30)) m_unreadable.clear();  // mended
    }

    void ServerDownOrUp() {
        m_serverUp = !m_serverUp;
        Note(m_serverUp ? "server started" : "server stopped");
    }

    // ---- the worker, one message at a time, as CSSClientUpdate::Run sends them ----
    void WorkerStep() {
        if (!m_workerAlive) return;
        if (!m_connected && m_holding < 0 && !m_everConnected) {
            if (!m_serverUp) {
                Note("worker: connect failed");
                ConnectFailed();
                return;
            }
            m_connected = m_everConnected = true;
            Note("worker: connected");
            return;
        }
        if (m_holding < 0) {
            UploadItem buffer{};
            buffer.nIndex = -1;
            const int row = m_run.HandOut(&buffer);
            if (row >= 0) {
                m_list.SetText(row, RowText::Uploading);  // after the panel's reply
                CheckHandOut(m_list.Item(row));
            }
            Note("worker: next item " + std::to_string(buffer.nIndex));
            if (buffer.nIndex == -1) {
                EndWorker(!m_cancel);
                return;
            }
            m_holding = buffer.nIndex;
            return;
        }
        const int index = m_holding;
        if (m_cancel) {
            m_holding = -1;
            Note("worker: interrupted in " + std::to_string(index));
            Interrupted();
            m_workerAlive = false;
            return;
        }
        // The last file's failure closed the connection: this one goes over a new one.
        if (!m_connected) {
            if (!m_serverUp) {
                Note("worker: reconnect failed with " + std::to_string(index) + " in hand");
                m_holding = -1;
                ConnectFailed();
                return;
            }
            m_connected = true;
            Note("worker: connected again");
            return;
        }
        m_holding = -1;
        // The file as the worker reads it: the record's path at hand-out time.
        const UploadItem* item = m_run.ItemOfAnswer(index, nullptr);
        const bool readable = item && m_files.count(item->szPath) && !m_unreadable.count(item->szPath);
        if (!m_serverUp) {
            // The connection broke: the file fails, and the next one connects again.
            Note("worker: server gone in " + std::to_string(index));
            FileResult(index, false);
            m_connected = false;
            return;
        }
        if (readable && Chance(8)) {
            Note("worker: skipped " + std::to_string(index));
            m_run.Skipped(index);
            return;
        }
        const bool succeeded = readable && Chance(85);
        Note(std::string("worker: ") + (succeeded ? "sent " : "failed ") + std::to_string(index));
        FileResult(index, succeeded);
    }

    void FileResult(int index, bool succeeded) {
        const int row = m_run.FileResult(index, succeeded);
        if (row < 0) return;
        ++results;
        if (m_runs.empty()) return;
        RunSeen& run = m_runs.back();
        const std::string name = ItemNameOf(*m_list.Item(row));
        if (++run.results[name] > run.rows[name] * (run.joined ? 2 : 1))
            Fail("more results for " + name + " than its items allow in one run");
    }

    void Interrupted() {
        m_run.Interrupted();
        if (m_run.IsRunning()) {
            m_cancel = true;
            m_run.Stop();
        }
    }

    void EndWorker(bool finished) {
        m_workerAlive = false;
        if (!finished) {
            Note("worker: run interrupted");
            Interrupted();
            return;
        }
        Note("worker: run finished");
        if (!m_run.Finished()) return;  // a stopped run: the host hears nothing
        if (m_list.RunSucceeded() == m_list.AnyEligibleFailed()) Fail("the run's outcome does not match its rows");
        if (!m_runs.empty() && ++m_runs.back().finished > 1) Fail("a run finished twice");
    }

    // The worker could not connect (at the start or again): its run is over, as the panel's
    // OnConnectFailed ends it; the host hears of a run that did not succeed.
    void ConnectFailed() {
        m_workerAlive = false;
        m_run.ConnectFailed();
        if (!m_run.IsRunning()) return;  // stopped already: no finish
        m_run.EndedUnconnected();
        if (m_list.RunSucceeded()) Fail("a run that could not connect succeeded");
        if (!m_runs.empty() && ++m_runs.back().finished > 1) Fail("a run finished twice");
    }

    void DrainWorker() {
        for (int i = 0; m_workerAlive && i < 10000; ++i) WorkerStep();
        if (m_workerAlive) Fail("the worker did not end");
    }

    // Lets the run end by its worker's last message (a finish, a stop, or a failed connect).
    void WaitForEnd() {
        Note("wait for the end of the run");
        for (int i = 0; m_run.IsRunning() && i < 10000; ++i) {
            if (!m_workerAlive) {
                Fail("a run goes on without its worker");
                break;
            }
            WorkerStep();
            CheckInvariants();
        }
        if (m_run.IsRunning()) Fail("the run did not end");
    }

    // ---- what the host sees of a run ----
    struct RunSeen {
        bool joined = false;
        int finished = 0;
        std::map<std::string, int> rows;
        std::map<std::string, int> results;
        std::set<const UploadItem*> handedOut;
    };
    void BeginRun() {
        ++runs;
        m_runs.emplace_back();
        for (int row = 0; row < m_list.Count(); ++row) ++m_runs.back().rows[ItemNameOf(*m_list.Item(row))];
        if (m_runs.size() > 2) m_runs.pop_front();
    }
    void CheckHandOut(const UploadItem* item) {
        if (m_runs.empty()) return;
        RunSeen& run = m_runs.back();
        if (!run.handedOut.insert(item).second && !run.joined) Fail("an item was handed out twice in one run");
    }

    // ---- the invariants ----
    // The name list for mask from the rows, as a host would make it: names is each row's.
    std::string ExpectedNames(long mask, const std::vector<std::string>& names) const {
        std::string list;
        for (int row = 0; row < m_list.Count(); ++row) {
            const bool eligible = m_list.Type() == UPTYPE_COURSEWARE || m_list.Checked(row);
            if (!eligible || !(m_list.Item(row)->nStatus & mask)) continue;
            bool earlier = false;
            for (int other = 0; other < row && !earlier; ++other)
                earlier = names[other] == names[row] && (m_list.Item(other)->nStatus & mask) &&
                          (m_list.Type() == UPTYPE_COURSEWARE || m_list.Checked(other));
            if (earlier) continue;
            list += (list.empty() ? "" : "|") + names[row];
        }
        return list;
    }

    void CheckInvariants() {
        if (m_list.Bytes() != CountedBytes(m_list))
            Fail("space total " + std::to_string(m_list.Bytes()) + ", rows count " +
                 std::to_string(CountedBytes(m_list)));
        int uploading = 0;
        int checked = 0;
        int checkedRow = -1;
        std::set<std::string> waitingOrFailed;
        std::vector<std::string> names;
        for (int row = 0; row < m_list.Count(); ++row) {
            const UploadItem* item = m_list.Item(row);
            names.push_back(ItemNameOf(*item));
            if (item->nIndex != row) Fail("row " + std::to_string(row) + " has nIndex " + std::to_string(item->nIndex));
            if (!TextFitsStatus(item->nStatus, m_list.Text(row)))
                Fail("row " + std::to_string(row) + " status " + std::to_string(item->nStatus) + " shows another text");
            if (item->nStatus == ITEM_UPLOADING) ++uploading;
            if (m_list.Checked(row)) {
                ++checked;
                checkedRow = row;
            }
            if ((item->nStatus & (ITEM_WAITING | ITEM_FAILED)) && m_list.IsEligible(row))
                waitingOrFailed.insert(CUploadList::FoldName(ItemNameOf(*item)));
        }
        if (uploading > 1) Fail("more than one row is being sent");
        if (uploading && !m_run.IsRunning() && !m_workerAlive) Fail("a row is still being sent after its run");
        if (m_run.IsRunning()) {
            const int done = m_run.Succeeded() + m_run.Failed();
            if (done > m_run.Started() || m_run.Started() > m_run.Total())
                Fail("counters: " + std::to_string(done) + " done, " + std::to_string(m_run.Started()) + " started, " +
                     std::to_string(m_run.Total()) + " in the run");
        }
        if (m_list.Type() == UPTYPE_COURSEWARE) {
            if (checked > 1) Fail("more than one master file is checked");
            if (checked == 1 && m_list.MasterName() != ItemNameOf(*m_list.Item(checkedRow)))
                Fail("the checked row is not the master file");
        }
        // Each step one mask of the table besides the whole list: over thousands of seeds
        // every mask meets every state.
        const long masks[] = {1L, 2L, 4L, 8L, 9L, 12L};
        for (long mask : {masks[Pick(6)], 0xFFFFL})
            if (m_list.Names(mask) != ExpectedNames(mask, names))
                Fail("name list for mask " + std::to_string(mask) + ": " + m_list.Names(mask) +
                     " where the rows give " + ExpectedNames(mask, names));
        // The incremental index against the rows, for a name of the list and one that is not.
        if (m_list.Count()) {
            const std::string name = ItemNameOf(*m_list.Item(Pick(m_list.Count())));
            if (m_list.IsDuplicate(name.c_str()) != (waitingOrFailed.count(CUploadList::FoldName(name.c_str())) != 0))
                Fail("the duplicate index is wrong about " + name);
        }
        if (m_list.IsDuplicate("never-added.bin")) Fail("the duplicate index knows a name never added");
    }

    unsigned m_seed;
    std::minstd_rand m_rng;
    int m_step = 0;
    int m_made = 0;
    std::string m_failure;
    std::deque<std::string> m_trail;

    CUploadSettings m_settings;
    CUploadList m_list;
    CUploadRun m_run{m_list};
    CAddRules m_rules{m_settings, m_list};

    std::map<std::string, long> m_files;
    std::set<std::string> m_unreadable;
    bool m_serverUp = true;
    bool m_workerAlive = false;
    bool m_cancel = false;
    bool m_connected = false;
    bool m_everConnected = false;  // the run's first connect was made
    int m_holding = -1;
    std::deque<RunSeen> m_runs;
};

int FromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}

}  // namespace

TEST(PanelModelsRandom, InvariantsHoldForRandomUse) {
    std::vector<unsigned> seeds;
    if (const char* one = std::getenv("ZELKOR_MODEL_SEED")) {
        seeds.push_back(static_cast<unsigned>(std::strtoul(one, nullptr, 10)));
    } else {
        for (int seed = 1; seed <= FromEnvironment("ZELKOR_MODEL_SEEDS", 4000); ++seed) seeds.push_back(seed);
    }
    const int steps = FromEnvironment("ZELKOR_MODEL_STEPS", 300);
    const auto start = std::chrono::steady_clock::now();
    // Seeds share nothing: a few threads take them in turn; the first failure (by seed) is
    // the one reported.
    std::atomic<std::size_t> next{0};
    std::atomic<long long> runs{0}, results{0};
    std::mutex failuresLock;
    std::map<unsigned, std::string> failures;
    auto work = [&] {
        for (std::size_t i; (i = next++) < seeds.size();) {
            Simulation simulation(seeds[i]);
            const std::string failure = simulation.Run(steps);
            runs += simulation.runs;
            results += simulation.results;
            if (failure.empty()) continue;
            std::lock_guard<std::mutex> hold(failuresLock);
            failures[seeds[i]] = failure;
        }
    };
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu seeds of %d steps on %u threads: %lld runs, %lld file results, %.1f s\n", seeds.size(), steps,
                threads, runs.load(), results.load(), seconds);
    ASSERT_TRUE(failures.empty()) << failures.size() << " seeds failed; the first:\n" << failures.begin()->second;
    EXPECT_GT(results.load(), static_cast<long long>(seeds.size())) << "the runs must send files";
}
