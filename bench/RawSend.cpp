// zelkor-raw-send: the baseline sender. Sends a file, or every file of a folder, to
// zelkor-raw-recv over plain TCP: per file a small header (name length, size, name) and the
// bytes read from disk in 65536-byte pieces, then it waits for the receiver's one-byte
// acknowledgement, so each file costs one round trip, as in the upload protocol.
//   zelkor-raw-send PORT PATH [CONNECTIONS]
// With several connections the files are dealt out over them and sent at the same time.
#include "bench/BenchFiles.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace zelkor::bench;

namespace {

constexpr std::size_t kPiece = 65536;

bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int Connect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The header goes out with the file's first piece.
bool SendFile(int socket, const CBenchFile& file, std::vector<char>& buffer) {
    int in = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const std::uint32_t nameLength = static_cast<std::uint32_t>(file.name.size());
    const std::uint64_t size = static_cast<std::uint64_t>(file.size);
    std::size_t used = 0;
    std::memcpy(buffer.data(), &nameLength, 4);
    std::memcpy(buffer.data() + 4, &size, 8);
    std::memcpy(buffer.data() + 12, file.name.data(), nameLength);
    used = 12 + nameLength;
    std::uint64_t left = size;
    bool ok = true;
    do {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
        ssize_t n = want ? ::read(in, buffer.data() + used, want) : 0;
        if (n < 0 || (want && n == 0)) {
            ok = false;
            break;
        }
        used += static_cast<std::size_t>(n);
        left -= static_cast<std::uint64_t>(n);
        if (!SendAll(socket, buffer.data(), used)) {
            ok = false;
            break;
        }
        used = 0;
    } while (left > 0);
    ::close(in);
    char ack = 0;
    return ok && ::recv(socket, &ack, 1, MSG_WAITALL) == 1 && ack == 'K';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zelkor-raw-send PORT PATH [CONNECTIONS]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int connections = argc > 3 ? std::atoi(argv[3]) : 1;
    std::vector<CBenchFile> files;
    if (connections < 1 || connections > 256 || !ListFiles(argv[2], files)) {
        std::fprintf(stderr, "zelkor-raw-send: nothing to send at %s\n", argv[2]);
        return 2;
    }
    for (const CBenchFile& file : files)
        if (file.name.size() > 255) {
            std::fprintf(stderr, "zelkor-raw-send: name too long: %s\n", file.name.c_str());
            return 2;
        }
    const auto shares = Deal(files, connections);
    std::atomic<int> failures{0};
    std::int64_t bytes = 0;
    for (const CBenchFile& file : files) bytes += file.size;

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (const auto& share : shares)
        threads.emplace_back([&failures, &share, port] {
            std::vector<char> buffer(12 + 255 + kPiece);
            int socket = Connect(port);
            if (socket < 0) {
                ++failures;
                return;
            }
            for (const CBenchFile& file : share)
                if (!SendFile(socket, file, buffer)) {
                    ++failures;
                    break;
                }
            ::close(socket);
        });
    for (std::thread& t : threads) t.join();
    const double seconds = Seconds(start);
    if (failures) {
        std::fprintf(stderr, "zelkor-raw-send: %d connection(s) failed\n", failures.load());
        return 1;
    }
    PrintResult(files.size(), bytes, seconds);
    return 0;
}
