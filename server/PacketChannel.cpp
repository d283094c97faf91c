#include "server/PacketChannel.h"

#include <vector>

namespace zelkor {
namespace {

const char* Describe(ReadResult result, bool atPacketStart) {
    switch (result) {
    case ReadResult::Closed: return atPacketStart ? "closed by client" : "closed by client mid-packet";
    case ReadResult::TimedOut: return "idle time-out";
    case ReadResult::Stopped: return "server stopping";
    default: return "receive error";
    }
}

}  // namespace

const char* ServePackets(IPacketChannel& channel, CUploadSession& session) {
    std::vector<unsigned char> payload(UPLOAD_BLOCK_SIZE);
    for (;;) {
        UploadHeader packet;
        ReadResult result = channel.ReadExact(&packet, sizeof packet);
        if (result != ReadResult::Ok) return Describe(result, true);
        int length = FramePayloadLength(packet);
        if (length < 0) return "malformed packet";
        if (length > 0) {
            result = channel.ReadExact(payload.data(), static_cast<std::size_t>(length));
            if (result != ReadResult::Ok) return Describe(result, false);
        }
        UploadHeader reply;
        switch (session.OnPacket(packet, payload.data(), reply)) {
        case PacketAction::Close: return "protocol violation";
        case PacketAction::Reply:
            if (!channel.SendReply(reply)) return "send error";
            break;
        case PacketAction::None: break;
        }
    }
}

}  // namespace zelkor
