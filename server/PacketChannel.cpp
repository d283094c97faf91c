/*
 * Runs one connection's exchange as a strict loop: read a header, read the payload it announces,
 * let the session judge the packet, send the reply if there is one. The next packet is not read
 * until that is done. Whatever breaks the loop is turned into a CConnectionEnd, which pairs a
 * reason with its log text.
 */
#include "server/PacketChannel.h"

#include "protocol/UploadFraming.h"

#include <vector>

namespace zelkor {
namespace {

CConnectionEnd Ended(ConnectionEnd reason) { return CConnectionEnd{reason, ConnectionEndText(reason)}; }

// A close during the header read counts as the client's normal end, one during the payload read as
// mid-packet.
CConnectionEnd Describe(ReadResult result, bool atPacketStart) {
    switch (result) {
    case ReadResult::Closed: return Ended(atPacketStart ? ConnectionEnd::ClosedByClient : ConnectionEnd::ClosedMidPacket);
    case ReadResult::TimedOut: return Ended(ConnectionEnd::IdleTimeout);
    case ReadResult::Late: return Ended(ConnectionEnd::PacketTimeout);
    case ReadResult::Stopped: return Ended(ConnectionEnd::ServerStopping);
    default: return Ended(ConnectionEnd::ReceiveError);
    }
}

}  // namespace

const char* ConnectionEndText(ConnectionEnd reason) {
    switch (reason) {
    case ConnectionEnd::ClosedByClient: return "closed by client";
    case ConnectionEnd::ClosedMidPacket: return "closed by client mid-packet";
    case ConnectionEnd::IdleTimeout: return "idle time-out";
    case ConnectionEnd::PacketTimeout: return "packet time-out";
    case ConnectionEnd::ServerStopping: return "server stopping";
    case ConnectionEnd::ReceiveError: return "receive error";
    case ConnectionEnd::SendError: return "send error";
    case ConnectionEnd::MalformedPacket: return "malformed packet";
    case ConnectionEnd::ClosedBySession: return "closed by the session";
    }
    return "unknown";
}

CConnectionEnd ServePackets(IPacketChannel& channel, CUploadSession& session) {
    // One buffer serves every packet, so FramePayloadLength must not return more than
    // UPLOAD_BLOCK_SIZE, or the read would run past its end.
    std::vector<unsigned char> payload(UPLOAD_BLOCK_SIZE);
    for (;;) {
        UploadHeader packet;
        ReadResult result = channel.ReadExact(&packet, sizeof packet, true);
        if (result != ReadResult::Ok) return Describe(result, true);
        int length = FramePayloadLength(packet);
        if (length < 0) return Ended(ConnectionEnd::MalformedPacket);
        if (length > 0) {
            result = channel.ReadExact(payload.data(), static_cast<std::size_t>(length), false);
            if (result != ReadResult::Ok) return Describe(result, false);
        }
        UploadHeader reply;
        // Called for packets without a payload too; the buffer then still holds earlier bytes, so
        // the session must go by the header.
        const PacketAction action = session.OnPacket(packet, payload.data(), reply);
        if (action == PacketAction::Reply || action == PacketAction::ReplyAndClose) {
            result = channel.SendReply(reply);
            // A server stop keeps its own reason; other send failures, time-outs included, become
            // SendError.
            if (result != ReadResult::Ok)
                return Ended(result == ReadResult::Stopped ? ConnectionEnd::ServerStopping : ConnectionEnd::SendError);
        }
        // Checked after the send, so that ReplyAndClose delivers its reply first.
        if (action == PacketAction::Close || action == PacketAction::ReplyAndClose)
            return CConnectionEnd{ConnectionEnd::ClosedBySession, session.CloseReason()};
    }
}

}  // namespace zelkor
