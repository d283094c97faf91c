// The framing rule of the packet stream: every packet is a header whose nLength counts the
// bytes behind offset 10, so a packet is nLength + 10 bytes; only a data block has a payload.
#pragma once

#include "protocol/UploadProtocol.h"

namespace zelkor {

// Bytes of the whole packet that starts with this header, as its nLength gives them.
int PacketWireSize(const UploadHeader& header);

// Payload length of a client packet, or -1 when the header cannot be one (magic, version,
// command, nLength or uBlockLen wrong): a reader of the stream has then lost its place.
int FramePayloadLength(const UploadHeader& header);

}  // namespace zelkor
