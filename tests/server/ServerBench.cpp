// zelkor-server-bench: sends a file, or every file of a folder, to a running zelkor-server
// with the upload protocol alone (announce, data blocks, end, each reply awaited), reading
// the files from disk in 65536-byte blocks. With several connections the files are dealt
// out over them and sent at the same time. Prints "files N bytes B seconds S".
//   zelkor-server-bench PORT PATH [CONNECTIONS] [SERVER-PATH]   (server path "bench")
#include "bench/BenchFiles.h"
#include "tests/server/TestClient.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace zelkor;
using namespace zelkor::bench;
using namespace zelkor::test;

namespace {

bool Accepted(const CReply& reply, std::int32_t command) {
    return reply.nReceived > 0 && reply.Command() == command &&
           (reply.Status() == UPSTAT_OK || (command == UPCMD_ANNOUNCE_ACK && reply.Status() == UPSTAT_EXISTS));
}

bool SendFile(CTestClient& client, const std::string& serverPath, const CBenchFile& file, std::vector<char>& block) {
    CUniqueFd in(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in || file.size > INT32_MAX) return false;
    client.SetFile(serverPath, file.name, static_cast<std::int32_t>(file.size));
    if (!client.SendAnnounce() || !Accepted(client.Receive(), UPCMD_ANNOUNCE_ACK)) return false;
    std::uint32_t number = 0;
    for (std::int64_t left = file.size; left > 0; ++number) {
        ssize_t n = ::read(in.get(), block.data(), block.size());
        if (n <= 0 || !client.SendBlock(number, block.data(), static_cast<std::uint32_t>(n))) return false;
        left -= n;
    }
    return client.SendEnd() && Accepted(client.Receive(30000), UPCMD_END_ACK);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zelkor-server-bench PORT PATH [CONNECTIONS] [SERVER-PATH]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int connections = argc > 3 ? std::atoi(argv[3]) : 1;
    const std::string serverPath = argc > 4 ? argv[4] : "bench";
    std::vector<CBenchFile> files;
    if (connections < 1 || connections > 256 || !ListFiles(argv[2], files)) {
        std::fprintf(stderr, "zelkor-server-bench: nothing to send at %s\n", argv[2]);
        return 2;
    }
    std::int64_t bytes = 0;
    for (const CBenchFile& file : files) bytes += file.size;
    const auto shares = Deal(files, connections);
    std::atomic<int> failures{0};

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (const auto& share : shares)
        threads.emplace_back([&, port] {
            std::vector<char> block(UPLOAD_BLOCK_SIZE);
            CTestClient client;
            if (!client.Connect(port)) {
                ++failures;
                return;
            }
            for (const CBenchFile& file : share)
                if (!SendFile(client, serverPath, file, block)) {
                    std::fprintf(stderr, "zelkor-server-bench: %s was not stored\n", file.name.c_str());
                    ++failures;
                    break;
                }
        });
    for (std::thread& t : threads) t.join();
    const double seconds = Seconds(start);
    if (failures) return 1;
    PrintResult(files.size(), bytes, seconds);
    return 0;
}
