/*
 * Turns a header's nLength into a packet size and decides whether a header can start a client
 * packet and how much payload follows it.
 */
#include "protocol/UploadFraming.h"

namespace zelkor {

// Checks nothing itself: 552 gives the bare 562 bytes, a full block's 66088 gives 66098.
int PacketWireSize(const UploadHeader& header) {
    const std::int32_t length = header.nLength;
    return length + (UPLOAD_HEADER_SIZE - UPLOAD_LENGTH_BASE);
}

int FramePayloadLength(const UploadHeader& header) {
    const std::uint8_t magic = header.byMagic, version = header.byVersion;
    const std::int32_t length = header.nLength, command = header.nCommand;
    const std::uint32_t blockLen = header.uBlockLen;
    if (magic != UPLOAD_MAGIC || version != UPLOAD_VERSION) return -1;
    switch (command) {
    // uBlockLen is not looked at here, since an end packet still carries the last block's.
    case UPCMD_ANNOUNCE:
    case UPCMD_END:
    case UPCMD_CANCEL:
        return length == UPLOAD_LENGTH_BASE ? 0 : -1;
    case UPCMD_BLOCK:
        if (blockLen < 1 || blockLen > static_cast<std::uint32_t>(UPLOAD_BLOCK_SIZE)) return -1;
        if (static_cast<std::int64_t>(length) != UPLOAD_LENGTH_BASE + static_cast<std::int64_t>(blockLen)) return -1;
        return static_cast<int>(blockLen);
    default:
        return -1;
    }
}

}  // namespace zelkor
