/*
 * Runs one connection as a loop: read a header, read the payload its length calls for, let the
 * session decide, and send the reply if there is one. A failed read or send, a negative length or
 * a closing action ends the loop. The reason goes back to the caller as text.
 */
#include "server/PacketChannel.h"

#include "protocol/UploadFraming.h"

#include <vector>

namespace zelkor {
namespace {

const char* Describe(ReadResult result, bool atPacketStart) {
    switch (result) {
    case ReadResult::Closed: return atPacketStart ? "closed by client" : "closed by client mid-packet";
    case ReadResult::TimedOut: return "idle time-out";
    case ReadResult::Late: return "packet time-out";
    case ReadResult::Stopped: return "server stopping";
    default: return "receive error";
    }
}

}  // namespace

const char* ServePackets(IPacketChannel& channel, CUploadSession& session) {
    // One buffer serves every packet, so FramePayloadLength must not give more than
    // UPLOAD_BLOCK_SIZE.
    std::vector<unsigned char> payload(UPLOAD_BLOCK_SIZE);
    for (;;) {
        UploadHeader packet;
        ReadResult result = channel.ReadExact(&packet, sizeof packet, true);
        if (result != ReadResult::Ok) return Describe(result, true);
        int length = FramePayloadLength(packet);
        if (length < 0) return "malformed packet";
        if (length > 0) {
            result = channel.ReadExact(payload.data(), static_cast<std::size_t>(length), false);
            if (result != ReadResult::Ok) return Describe(result, false);
        }
        UploadHeader reply;
        const PacketAction action = session.OnPacket(packet, payload.data(), reply);
        if (action == PacketAction::Reply || action == PacketAction::ReplyAndClose) {
            result = channel.SendReply(reply);
            if (result != ReadResult::Ok) return result == ReadResult::Stopped ? "server stopping" : "send error";
        }
        // Checked after the send, so with ReplyAndClose the reply goes out before the loop ends.
        if (action == PacketAction::Close || action == PacketAction::ReplyAndClose) return session.CloseReason();
    }
}

}  // namespace zelkor
