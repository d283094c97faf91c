// zelkor-scaleout-driver: many clients through a balancer to several servers on one shared
// root, then a check of the root against everything that was acknowledged.
//   zelkor-scaleout-driver PORT ROOT CLIENTS ROUNDS PROGRESS_FILE GATE_FILE [CHECK_GATE]
// Each client keeps one connection, as the control does for a run, and sends per round a
// file under its own name, a replacement of one name that all share, and a "keep both"
// copy of another shared name. A file whose connection is cut (an instance killed) is
// sent again on a new connection, a bounded number of times. Each acknowledged file adds a
// line to PROGRESS_FILE. Half-way through its rounds each client stops inside a file, one
// block sent, until GATE_FILE exists: whatever the caller does before making it (killing an
// instance) finds a file of every client in flight and half of the files still to send,
// however fast the machine. The check: every acknowledged own file is stored byte for byte,
// and every file under its final name is whole: one of the contents sent for that name.
// With CHECK_GATE, it prints "sent" once every client is done and checks the root only once
// CHECK_GATE exists (the caller first heals what it broke). Prints "files N resent R
// seconds S" and exits 0 when all holds.
#include "server/NameRules.h"
#include "tests/server/TestClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

using namespace zelkor;
using namespace zelkor::test;

namespace {

constexpr int kMaxSends = 20;  // per file: the first and resends after cut connections
// Before a resend, as a user would wait before the next run: the balancer's health checks
// take about a second to take a dead instance out.
constexpr std::chrono::milliseconds kResendPause{200};
constexpr std::chrono::seconds kGateLimit{120};

struct CFile {
    std::string folder, name, content;
    bool copy = false;  // "keep both" after status 4
};

// Reproducible contents: the check recomputes them from the same numbers.
CFile OwnFile(int client, int round) {
    return {"own/c" + std::to_string(client), "r" + std::to_string(round) + ".bin",
            Pattern(65536 * static_cast<std::size_t>(1 + (client + round) % 8) + static_cast<std::size_t>(client) * 7,
                    static_cast<unsigned>(client * 1000 + round))};
}
CFile SharedFile(int client, int round) {
    return {"shared", "common.bin",
            Pattern(200000 + static_cast<std::size_t>(client), static_cast<unsigned>(500000 + client * 1000 + round))};
}
CFile CopyFile(int client, int round) {
    CFile f{"shared", "copyme.bin",
            Pattern(100000 + static_cast<std::size_t>(client) * 3, static_cast<unsigned>(900000 + client * 1000 + round))};
    f.copy = true;
    return f;
}

// The blocks and the end of a file; hold, when given, runs after its first block.
bool SendContent(CTestClient& client, const std::string& content, const std::function<bool()>& hold) {
    std::uint32_t number = 0;
    for (std::size_t offset = 0; offset < content.size(); offset += UPLOAD_BLOCK_SIZE, ++number) {
        const std::size_t length = std::min<std::size_t>(UPLOAD_BLOCK_SIZE, content.size() - offset);
        if (!client.SendBlock(number, content.data() + offset, static_cast<std::uint32_t>(length))) return false;
        if (number == 0 && hold && !hold()) return false;
    }
    return client.SendEnd();
}

// One try on the client's connection; false when the connection or the file failed.
// asCopy: the file was kept beside an existing one (the name was taken) rather than stored
// under its name, which another client creating it at the same moment may replace.
bool SendOnce(CTestClient& client, const CFile& file, bool& asCopy, const std::function<bool()>& hold) {
    asCopy = false;
    client.SetFile(file.folder, file.name, static_cast<std::int32_t>(file.content.size()));
    if (!client.SendAnnounce()) return false;
    CReply announce = client.Receive();
    if (announce.nReceived <= 0 || announce.Command() != UPCMD_ANNOUNCE_ACK) return false;
    if (announce.Status() == UPSTAT_EXISTS && file.copy) {
        if (!client.SendAnnounce(UPMODE_COPY)) return false;
        CReply second = client.Receive();
        if (second.nReceived <= 0 || second.Status() != UPSTAT_OK) return false;
        asCopy = true;
    } else if (announce.Status() != UPSTAT_OK && announce.Status() != UPSTAT_EXISTS) {
        return false;
    }
    if (!SendContent(client, file.content, hold)) return false;
    CReply end = client.Receive();
    return end.nReceived > 0 && end.Command() == UPCMD_END_ACK && end.Status() == UPSTAT_OK;
}

bool WaitForFile(const std::string& path) {
    const auto end = std::chrono::steady_clock::now() + kGateLimit;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class CRun {
public:
    CRun(int port, int progressFd, std::string gate) : m_port(port), m_progress(progressFd), m_gate(std::move(gate)) {}

    // Sends every file of one client; false when a file could not be stored in kMaxSends tries.
    bool Client(int index, int rounds) {
        CTestClient client;
        bool connected = client.Connect(m_port);
        for (int round = 0; round < rounds; ++round) {
            const CFile files[] = {OwnFile(index, round), SharedFile(index, round), CopyFile(index, round)};
            for (const CFile& file : files) {
                std::function<bool()> hold;
                if (round == rounds / 2 && &file == files) hold = [&] { return WaitForGate(index); };
                int sends = 0;
                bool asCopy = false;
                while (!(connected && SendOnce(client, file, asCopy, hold))) {
                    if (++sends >= kMaxSends) {
                        std::fprintf(stderr, "client %d: %s/%s not stored after %d sends\n", index, file.folder.c_str(),
                                     file.name.c_str(), sends);
                        return false;
                    }
                    ++m_resent;
                    client.Close();  // the control's next run: a new connection through the balancer
                    std::this_thread::sleep_for(kResendPause);
                    connected = client.Connect(m_port);
                }
                Acknowledged();
                if (asCopy) ++m_copies;
            }
        }
        return true;
    }

    int Files() const { return m_files; }
    int Resent() const { return m_resent; }
    int Copies() const { return m_copies; }

private:
    bool WaitForGate(int index) {
        if (!m_gateOpen && !WaitForFile(m_gate)) {
            std::fprintf(stderr, "client %d: %s did not appear in %lld s\n", index, m_gate.c_str(),
                         static_cast<long long>(kGateLimit.count()));
            return false;
        }
        m_gateOpen = true;
        return true;
    }

    void Acknowledged() {
        ++m_files;
        std::lock_guard<std::mutex> lock(m_mutex);
        ssize_t ignored = ::write(m_progress, "+\n", 2);
        (void)ignored;
    }

    int m_port;
    int m_progress;
    std::string m_gate;
    std::atomic<bool> m_gateOpen{false};
    std::mutex m_mutex;
    std::atomic<int> m_files{0};
    std::atomic<int> m_resent{0};
    std::atomic<int> m_copies{0};
};

// Every file below root, outside the server's temporaries and lock files, must be one of
// the contents sent for its name; every own file must be there.
int CheckRoot(const std::string& root, int clients, int rounds, int copiesAcknowledged) {
    std::map<std::string, std::set<std::string>> candidates;  // relative path -> contents
    std::set<std::string> copies;
    for (int c = 0; c < clients; ++c) {
        for (int r = 0; r < rounds; ++r) {
            CFile own = OwnFile(c, r), shared = SharedFile(c, r), copy = CopyFile(c, r);
            candidates[own.folder + "/" + own.name].insert(own.content);
            candidates[shared.folder + "/" + shared.name].insert(shared.content);
            copies.insert(copy.content);
        }
    }
    int faults = 0;
    for (int c = 0; c < clients; ++c) {
        for (int r = 0; r < rounds; ++r) {
            CFile own = OwnFile(c, r);
            if (ReadFile(root + "/" + own.folder + "/" + own.name) != own.content) {
                std::fprintf(stderr, "missing or wrong: %s/%s\n", own.folder.c_str(), own.name.c_str());
                ++faults;
            }
        }
    }
    int copyFiles = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || IsTemporaryName(entry.path().filename().string())) continue;
        const std::string relative = std::filesystem::relative(entry.path(), root).string();
        const std::string content = ReadFile(entry.path().string());
        bool whole;
        if (relative.compare(0, 14, "shared/copyme ") == 0 || relative == "shared/copyme.bin") {
            whole = copies.count(content) > 0;
            copyFiles += relative != "shared/copyme.bin";
        } else {
            auto it = candidates.find(relative);
            whole = it != candidates.end() && it->second.count(content) > 0;
        }
        if (!whole) {
            std::fprintf(stderr, "not a whole file sent under its name: %s (%zu bytes)\n", relative.c_str(), content.size());
            ++faults;
        }
    }
    // A copy takes a name no other file has: every acknowledged one is there (one whose
    // acknowledgement was lost with its instance may be there too).
    if (copyFiles < copiesAcknowledged) {
        std::fprintf(stderr, "%d copies of shared/copyme.bin for %d acknowledged\n", copyFiles, copiesAcknowledged);
        ++faults;
    }
    return faults;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7 && argc != 8) {
        std::fprintf(stderr,
                     "usage: zelkor-scaleout-driver PORT ROOT CLIENTS ROUNDS PROGRESS_FILE GATE_FILE [CHECK_GATE]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string root = argv[2];
    const int clients = std::atoi(argv[3]), rounds = std::atoi(argv[4]);
    CUniqueFd progress(::open(argv[5], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (port <= 0 || clients <= 0 || rounds < 2 || !progress) return 2;

    const auto start = std::chrono::steady_clock::now();
    CRun run(port, progress.get(), argv[6]);
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] { failed += run.Client(c, rounds) ? 0 : 1; });
    for (std::thread& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (argc == 8) {
        std::printf("sent\n");
        std::fflush(stdout);
        if (!WaitForFile(argv[7])) {
            std::fprintf(stderr, "%s did not appear in %lld s\n", argv[7], static_cast<long long>(kGateLimit.count()));
            return 1;
        }
    }
    const int faults = CheckRoot(root, clients, rounds, run.Copies());
    std::printf("files %d (copies %d) resent %d seconds %.1f clients failed %d faults %d\n", run.Files(), run.Copies(),
                run.Resent(), seconds, failed.load(), faults);
    return failed == 0 && faults == 0 ? 0 : 1;
}
