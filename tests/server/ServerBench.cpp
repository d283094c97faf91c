// Sends one file of the given size (default 256 MiB) to a running zelkor-server and
// prints the throughput. Usage: zelkor-server-bench PORT [MIB] [ACCESS-CODE]
#include "tests/server/TestClient.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace zelkor;
using namespace zelkor::test;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zelkor-server-bench PORT [MIB] [ACCESS-CODE]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const long mib = argc > 2 ? std::atol(argv[2]) : 256;
    if (mib < 1 || mib > 2047) {
        std::fprintf(stderr, "MIB must be 1 to 2047\n");
        return 2;
    }
    CTestClient client;
    if (argc > 3) client.SetAccessCode(argv[3]);
    if (!client.Connect(port)) {
        std::fprintf(stderr, "cannot connect to port %d\n", port);
        return 1;
    }
    const std::string block = Pattern(UPLOAD_BLOCK_SIZE, 42);
    const std::uint32_t blocks = static_cast<std::uint32_t>(mib * 16);
    const auto start = std::chrono::steady_clock::now();
    client.SetFile("/bench", "bench.bin", static_cast<std::int32_t>(mib * 1048576));
    client.SendAnnounce();
    CReply announce = client.Receive();
    if (announce.Command() != UPCMD_ANNOUNCE_ACK || (announce.Status() != 0 && announce.Status() != UPSTAT_EXISTS)) {
        std::fprintf(stderr, "announce refused: status %d\n", announce.Status());
        return 1;
    }
    for (std::uint32_t n = 0; n < blocks; ++n)
        if (!client.SendBlock(n, block.data(), UPLOAD_BLOCK_SIZE)) {
            std::fprintf(stderr, "send failed at block %u\n", n);
            return 1;
        }
    client.SendEnd();
    CReply end = client.Receive(30000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (end.Command() != UPCMD_END_ACK || end.Status() != 0) {
        std::fprintf(stderr, "end refused: command %d status %d\n", end.Command(), end.Status());
        return 1;
    }
    std::printf("%ld MiB stored in %.2f s: %.0f MiB/s\n", mib, seconds, mib / seconds);
    return 0;
}
