// IPacketChannel over a connected TCP socket: buffered reads and replies that give up after
// their time-outs or as soon as the server is stopping, whatever the peer does.
#pragma once

#include "server/PacketChannel.h"
#include "server/UniqueFd.h"

#include <chrono>
#include <vector>

namespace zelkor {

class CSocketChannel : public IPacketChannel {
public:
    // idleTimeoutSeconds: the longest wait for the first byte of a packet; packetTimeoutSeconds:
    // the longest time from that byte to the packet's last, and for sending one reply.
    CSocketChannel(int socketFd, int stopFd, int idleTimeoutSeconds, int packetTimeoutSeconds);
    ReadResult ReadExact(void* data, std::size_t size, bool startsPacket) override;
    ReadResult SendReply(const UploadHeader& reply) override;

private:
    using Clock = std::chrono::steady_clock;
    // Waits for events on the socket or the stop pipe until the deadline (none: idle time).
    ReadResult Wait(short events, bool hasDeadline, Clock::time_point deadline);
    ReadResult Fill(bool hasDeadline, Clock::time_point deadline);

    int m_socket;
    int m_stop;
    int m_nIdleMs;
    std::chrono::seconds m_packetTimeout;
    Clock::time_point m_packetDeadline;
    std::vector<unsigned char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

}  // namespace zelkor
