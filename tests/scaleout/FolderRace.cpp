// zelkor-folder-race: instances on one shared root, each through a mount of its own, asked
// to create the same new folders at the same moment.
//   zelkor-folder-race FOLDERS SEED PORT:MOUNT_ROOT...
// Per folder, one client per instance announces a file of its own in the new folder
// "race/N/a/b/c" (N = 0 .. FOLDERS-1); when every announce is answered, all send their
// blocks at once, so every instance creates the four folders at the same moment (a server
// creates the folders of a path at the file's first block). Every file must be stored, and
// afterwards every folder must be readable and every file whole through every mount.
// Prints "folders N files F refused R unreadable U seconds S" and exits 0 when all holds.
#include "tests/server/TestClient.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zelkor;
using namespace zelkor::test;

namespace {

struct CInstance {
    int port = 0;
    std::string root;  // the shared root as this instance's mount shows it
};

// All clients wait here until the last has arrived, then go on together.
class CBarrier {
public:
    explicit CBarrier(int count) : m_count(count) {}
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int generation = m_generation;
        if (++m_arrived == m_count) {
            m_arrived = 0;
            ++m_generation;
            m_changed.notify_all();
        } else {
            m_changed.wait(lock, [&] { return m_generation != generation; });
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count, m_arrived = 0, m_generation = 0;
};

// Four new levels per folder: four races of the instances' folder creation each time.
std::string Folder(int n) { return "race/" + std::to_string(n) + "/a/b/c"; }
std::string FileName(int instance) { return "from-" + std::to_string(instance) + ".bin"; }
std::string Content(unsigned seed, int n, int instance) {
    return Pattern(3000 + static_cast<std::size_t>((n * 7 + instance) % 50) * 1000,
                   seed + static_cast<unsigned>(n * 16 + instance));
}

// One client on one instance, one file per folder; returns how many were not stored.
int Client(const CInstance& instance, int index, int folders, unsigned seed, CBarrier& barrier) {
    int refused = 0;
    CTestClient client;
    bool connected = client.Connect(instance.port);
    for (int n = 0; n < folders; ++n) {
        const std::string content = Content(seed, n, index);
        bool ok = connected;
        if (ok) {
            client.SetFile(Folder(n), FileName(index), static_cast<std::int32_t>(content.size()));
            ok = client.SendAnnounce();
            CReply announce = ok ? client.Receive() : CReply{};
            ok = announce.nReceived > 0 && announce.Command() == UPCMD_ANNOUNCE_ACK && announce.Status() == UPSTAT_OK;
        }
        barrier.Wait();  // every instance has looked the folder up and found it missing
        if (ok) {
            ok = client.SendBlocks(content) && client.SendEnd();
            CReply end = ok ? client.Receive(20000) : CReply{};
            ok = end.nReceived > 0 && end.Command() == UPCMD_END_ACK && end.Status() == UPSTAT_OK;
        }
        if (!ok) {
            std::fprintf(stderr, "instance %d: %s/%s not stored\n", index, Folder(n).c_str(), FileName(index).c_str());
            ++refused;
            client.Close();  // a refused file may end the connection: the next folder gets a new one
            connected = client.Connect(instance.port);
        }
    }
    return refused;
}

bool Readable(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    ::closedir(dir);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: zelkor-folder-race FOLDERS SEED PORT:MOUNT_ROOT PORT:MOUNT_ROOT...\n");
        return 2;
    }
    const int folders = std::atoi(argv[1]);
    const unsigned seed = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    std::vector<CInstance> instances;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t colon = arg.find(':');
        if (colon == std::string::npos) return 2;
        instances.push_back({std::atoi(arg.substr(0, colon).c_str()), arg.substr(colon + 1)});
    }
    if (folders <= 0) return 2;

    const auto start = std::chrono::steady_clock::now();
    CBarrier barrier(static_cast<int>(instances.size()));
    std::vector<int> refused(instances.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < instances.size(); ++i)
        threads.emplace_back([&, i] { refused[i] = Client(instances[i], static_cast<int>(i), folders, seed, barrier); });
    for (std::thread& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int refusedTotal = 0, unreadable = 0, faults = 0, files = 0;
    for (int r : refused) refusedTotal += r;
    for (int n = 0; n < folders; ++n) {
        for (const CInstance& mount : instances) {
            const std::string folder = mount.root + "/" + Folder(n);
            if (!Readable(folder)) {
                std::fprintf(stderr, "unreadable through %s: %s\n", mount.root.c_str(), Folder(n).c_str());
                ++unreadable;
                continue;
            }
            for (std::size_t i = 0; i < instances.size(); ++i) {
                if (ReadFile(folder + "/" + FileName(static_cast<int>(i))) == Content(seed, n, static_cast<int>(i))) {
                    files += &mount == &instances.front();
                } else {
                    std::fprintf(stderr, "missing or wrong through %s: %s/%s\n", mount.root.c_str(), Folder(n).c_str(),
                                 FileName(static_cast<int>(i)).c_str());
                    ++faults;
                }
            }
        }
    }
    std::printf("folders %d files %d refused %d unreadable %d seconds %.1f\n", folders, files, refusedTotal, unreadable,
                seconds);
    return refusedTotal == 0 && unreadable == 0 && faults == 0 ? 0 : 1;
}
