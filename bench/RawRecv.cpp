// zelkor-raw-recv: the baseline receiver. Listens on a free loopback port (printing
// "listening 127.0.0.1:PORT"), takes any number of connections at once, and for each file
// that zelkor-raw-send sends writes its bytes to DIR/NAME, flushes them to disk (fsync, as
// zelkor-server does before its end reply) and answers with one byte. Runs until killed.
//   zelkor-raw-recv DIR
#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kReadBuffer = 256 * 1024;

bool RecvAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::recv(fd, p, size, 0);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A plain name inside the folder: no separators, no leading dot, no NUL.
bool PlainName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// One file: header, bytes, fsync, acknowledgement. False ends the connection.
bool ReceiveFile(int socket, int dirFd, std::vector<char>& buffer) {
    char head[12];
    if (!RecvAll(socket, head, sizeof head)) return false;
    std::uint32_t nameLength;
    std::uint64_t size;
    std::memcpy(&nameLength, head, 4);
    std::memcpy(&size, head + 4, 8);
    if (nameLength < 1 || nameLength > 255) return false;
    std::string name(nameLength, '\0');
    if (!RecvAll(socket, &name[0], nameLength) || !PlainName(name)) return false;
    int out = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) return false;
    bool ok = true;
    while (ok && size > 0) {
        const std::size_t want = size < buffer.size() ? static_cast<std::size_t>(size) : buffer.size();
        ssize_t n = ::recv(socket, buffer.data(), want, 0);
        ok = n > 0 && WriteAll(out, buffer.data(), static_cast<std::size_t>(n));
        if (ok) size -= static_cast<std::uint64_t>(n);
    }
    ok = ok && ::fsync(out) == 0;
    ::close(out);
    return ok && ::send(socket, "K", 1, MSG_NOSIGNAL) == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelkor-raw-recv DIR\n");
        return 2;
    }
    const int dirFd = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (dirFd < 0 || listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "zelkor-raw-recv: cannot listen or open %s\n", argv[1]);
        return 1;
    }
    std::printf("listening 127.0.0.1:%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        std::thread([socket, dirFd] {
            std::vector<char> buffer(kReadBuffer);
            while (ReceiveFile(socket, dirFd, buffer)) {
            }
            ::close(socket);
        }).detach();
    }
}
