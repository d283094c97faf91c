// Reads packets from a byte stream, hands them to a session and sends its replies.
#pragma once

#include "engine/UploadProtocol.h"
#include "server/UploadSession.h"

#include <cstddef>

namespace zelkor {

enum class ReadResult { Ok, Closed, TimedOut, Stopped, Failed };

class IPacketChannel {
public:
    virtual ~IPacketChannel() = default;
    // Reads exactly size bytes.
    virtual ReadResult ReadExact(void* data, std::size_t size) = 0;
    // Sends one whole reply header in one piece; false when it could not be sent.
    virtual bool SendReply(const UploadHeader& reply) = 0;
};

// Runs the exchange until the stream ends or goes wrong; returns why it ended, for the log.
const char* ServePackets(IPacketChannel& channel, CUploadSession& session);

}  // namespace zelkor
