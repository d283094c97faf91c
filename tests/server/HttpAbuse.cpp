// zelkor-http-abuse PORT IDLE SLOW: holds IDLE connections that send nothing and SLOW
// ones that send a request header one byte a second, to 127.0.0.1:PORT, opening each again
// as soon as the server closes it, until SIGTERM or SIGINT. Prints "holding IDLE SLOW" once
// all are open, and at the end how many the server closed meanwhile. The health-abuse
// test points it at the metrics port.
#include "server/UniqueFd.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using zelkor::CUniqueFd;

namespace {

volatile std::sig_atomic_t g_stop = 0;
extern "C" void OnStop(int) { g_stop = 1; }

CUniqueFd Open(int port) {
    CUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return CUniqueFd();
    return fd;
}

struct CHolder {
    CUniqueFd fd;
    bool slow = false;
    std::size_t sent = 0;  // bytes of the slow header sent so far
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: zelkor-http-abuse PORT IDLE SLOW\n", stderr);
        return 2;
    }
    const int port = std::atoi(argv[1]), idle = std::atoi(argv[2]), slow = std::atoi(argv[3]);
    std::signal(SIGTERM, OnStop);
    std::signal(SIGINT, OnStop);
    std::signal(SIGPIPE, SIG_IGN);
    static const char kHeader[] = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    std::vector<CHolder> holders(static_cast<std::size_t>(idle + slow));
    for (std::size_t i = 0; i < holders.size(); ++i) {
        holders[i].slow = static_cast<int>(i) >= idle;
        holders[i].fd = Open(port);
        if (!holders[i].fd) {
            std::fprintf(stderr, "zelkor-http-abuse: cannot connect to port %d\n", port);
            return 1;
        }
    }
    std::printf("holding %d %d\n", idle, slow);
    std::fflush(stdout);
    long closed = 0;
    while (!g_stop) {
        // A byte a second on each slow connection: the header is never finished.
        for (CHolder& h : holders) {
            if (!h.slow || !h.fd) continue;
            const char byte = h.sent < sizeof kHeader - 1 ? kHeader[h.sent] : 'a';
            if (::send(h.fd.get(), &byte, 1, MSG_NOSIGNAL) == 1) ++h.sent;
        }
        // Whatever the server closed is opened again, for a whole second of looking.
        for (int tick = 0; tick < 10 && !g_stop; ++tick) {
            std::vector<pollfd> fds;
            for (CHolder& h : holders) fds.push_back({h.fd.get(), POLLIN, 0});
            ::poll(fds.data(), fds.size(), 100);
            for (std::size_t i = 0; i < holders.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && holders[i].fd) continue;
                char buffer[512];
                if (holders[i].fd && ::recv(holders[i].fd.get(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) continue;
                ++closed;
                holders[i].fd = Open(port);
                holders[i].sent = 0;
            }
        }
    }
    std::printf("closed by the server and opened again: %ld\n", closed);
    return 0;
}
