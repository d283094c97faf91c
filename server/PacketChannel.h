// Reads packets from a byte stream, hands them to a session and sends its replies.
#pragma once

#include "protocol/UploadProtocol.h"
#include "server/UploadSession.h"

#include <cstddef>

namespace zelkor {

// TimedOut: nothing came for the idle time; Late: a packet begun but not finished in time.
enum class ReadResult { Ok, Closed, TimedOut, Late, Stopped, Failed };

class IPacketChannel {
public:
    virtual ~IPacketChannel() = default;
    // Reads exactly size bytes; startsPacket marks the header of a new packet, whose first
    // byte starts the packet's deadline.
    virtual ReadResult ReadExact(void* data, std::size_t size, bool startsPacket) = 0;
    // Sends one whole reply header in one piece: Ok, or why it could not be sent.
    virtual ReadResult SendReply(const UploadHeader& reply) = 0;
};

// Why a connection's exchange ended.
enum class ConnectionEnd {
    ClosedByClient,    // between packets
    ClosedMidPacket,
    IdleTimeout,
    PacketTimeout,
    ServerStopping,
    ReceiveError,
    SendError,
    MalformedPacket,
    ClosedBySession,   // the session closed it (access code, refused file, ...): its own reason
};

struct CConnectionEnd {
    ConnectionEnd reason;
    const char* text;  // for the log: the session's reason for ClosedBySession, else the reason's
};

// The log's words for a reason (ClosedBySession has the session's own).
const char* ConnectionEndText(ConnectionEnd reason);

// Runs the exchange until the stream ends or goes wrong; returns why it ended.
CConnectionEnd ServePackets(IPacketChannel& channel, CUploadSession& session);

}  // namespace zelkor
