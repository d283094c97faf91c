// IPacketChannel over a connected TCP socket: buffered reads that give up after the idle
// time-out or as soon as the server is stopping.
#pragma once

#include "server/PacketChannel.h"
#include "server/UniqueFd.h"

#include <vector>

namespace zelkor {

class CSocketChannel : public IPacketChannel {
public:
    CSocketChannel(int socketFd, int stopFd, int idleTimeoutSeconds);
    ReadResult ReadExact(void* data, std::size_t size) override;
    bool SendReply(const UploadHeader& reply) override;

private:
    ReadResult Fill();

    int m_socket;
    int m_stop;
    int m_nIdleMs;
    std::vector<unsigned char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

}  // namespace zelkor
