#include "server/SocketChannel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace zelkor {

namespace {
constexpr std::size_t kReadBuffer = 256 * 1024;
}

CSocketChannel::CSocketChannel(int socketFd, int stopFd, int idleTimeoutSeconds)
    : m_socket(socketFd), m_stop(stopFd), m_nIdleMs(idleTimeoutSeconds * 1000), m_buffer(kReadBuffer) {}

ReadResult CSocketChannel::Fill() {
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_stop, POLLIN, 0}};
        int ready = ::poll(fds, 2, m_nIdleMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return ReadResult::Failed;
        if (ready == 0) return ReadResult::TimedOut;
        if (fds[1].revents) return ReadResult::Stopped;
        ssize_t n = ::recv(m_socket, m_buffer.data(), m_buffer.size(), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return ReadResult::Failed;
        if (n == 0) return ReadResult::Closed;
        m_begin = 0;
        m_end = static_cast<std::size_t>(n);
        return ReadResult::Ok;
    }
}

ReadResult CSocketChannel::ReadExact(void* data, std::size_t size) {
    unsigned char* out = static_cast<unsigned char*>(data);
    while (size > 0) {
        if (m_begin == m_end) {
            ReadResult result = Fill();
            if (result != ReadResult::Ok) return result;
        }
        std::size_t take = std::min(size, m_end - m_begin);
        std::memcpy(out, m_buffer.data() + m_begin, take);
        m_begin += take;
        out += take;
        size -= take;
    }
    return ReadResult::Ok;
}

bool CSocketChannel::SendReply(const UploadHeader& reply) {
    // The client reads a reply with one receive, so it goes out in one send.
    const char* p = reinterpret_cast<const char*>(&reply);
    std::size_t left = sizeof reply;
    while (left > 0) {
        ssize_t n = ::send(m_socket, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace zelkor
