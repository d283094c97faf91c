/*
 * Moves bytes between a socket and its caller with a bound on each wait. Reads go through one
 * buffer: ReadExact copies out of it and calls Fill when it is empty, and Fill waits in Wait
 * before it receives. SendReply bypasses the buffer and waits only when the socket has no room.
 * Both pass on what Wait reports, so a stop or a time-out ends the call.
 */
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

CSocketChannel::CSocketChannel(int socketFd, int stopFd, int idleTimeoutSeconds, int packetTimeoutSeconds)
    : m_socket(socketFd),
      m_stop(stopFd),
      m_nIdleMs(idleTimeoutSeconds * 1000),
      m_packetTimeout(packetTimeoutSeconds),
      m_buffer(kReadBuffer) {}

// The stop pipe is tested before the socket, so a stop wins over data that is also ready. A socket
// error or hang-up counts as Ok here and shows up in the recv or send that follows.
ReadResult CSocketChannel::Wait(short events, bool hasDeadline, Clock::time_point deadline) {
    for (;;) {
        int timeoutMs = m_nIdleMs;
        if (hasDeadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return ReadResult::Late;
            // The count was cut to whole milliseconds; one more keeps poll from waking just before
            // the deadline.
            timeoutMs = static_cast<int>(std::min<long long>(left + 1, timeoutMs));
        }
        pollfd fds[2] = {{m_socket, events, 0}, {m_stop, POLLIN, 0}};
        int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return ReadResult::Failed;
        if (fds[1].revents) return ReadResult::Stopped;
        if (ready > 0) return ReadResult::Ok;
        // With a deadline still ahead, the idle time was the shorter limit and ran out first.
        if (!hasDeadline || Clock::now() < deadline) return ReadResult::TimedOut;
        return ReadResult::Late;
    }
}

ReadResult CSocketChannel::Fill(bool hasDeadline, Clock::time_point deadline) {
    for (;;) {
        ReadResult waited = Wait(POLLIN, hasDeadline, deadline);
        if (waited != ReadResult::Ok) return waited;
        ssize_t n = ::recv(m_socket, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return ReadResult::Failed;
        if (n == 0) return ReadResult::Closed;
        m_begin = 0;
        m_end = static_cast<std::size_t>(n);
        return ReadResult::Ok;
    }
}

// A call with startsPacket sets m_packetDeadline and later calls without it run against the same
// one, so a slow peer gains no time per call. If 40 of 100 bytes are buffered, it copies 40,
// refills and goes on.
ReadResult CSocketChannel::ReadExact(void* data, std::size_t size, bool startsPacket) {
    unsigned char* out = static_cast<unsigned char*>(data);
    bool armed = !startsPacket;
    while (size > 0) {
        if (m_begin == m_end) {
            ReadResult result = Fill(armed, m_packetDeadline);
            if (result != ReadResult::Ok) return result;
        }
        if (!armed) {
            // The packet's clock starts with its first byte: the idle time before it is the user's.
            m_packetDeadline = Clock::now() + m_packetTimeout;
            armed = true;
        }
        std::size_t take = std::min(size, m_end - m_begin);
        std::memcpy(out, m_buffer.data() + m_begin, take);
        m_begin += take;
        out += take;
        size -= take;
    }
    return ReadResult::Ok;
}

ReadResult CSocketChannel::SendReply(const UploadHeader& reply) {
    // The client reads a reply with one receive, so it goes out in one send when it can.
    const char* p = reinterpret_cast<const char*>(&reply);
    std::size_t left = sizeof reply;
    const Clock::time_point deadline = Clock::now() + m_packetTimeout;
    while (left > 0) {
        // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE, which by default
        // ends the process.
        ssize_t n = ::send(m_socket, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // A peer that does not read holds the reply back: wait for room, the stop or the deadline.
            ReadResult waited = Wait(POLLOUT, true, deadline);
            if (waited != ReadResult::Ok) return waited;
            continue;
        }
        if (n <= 0) return ReadResult::Failed;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return ReadResult::Ok;
}

}  // namespace zelkor
