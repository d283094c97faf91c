/*
 * Fills in a client's packets in place, in one buffer that the whole connection reuses.
 * BuildFirstAnnounce has to come first, because it alone writes the magic, version and destination
 * path that the later packets carry along. After each builder, PacketSize reads from nLength how
 * many bytes the packet has.
 */
#include "protocol/UploadPackets.h"

#include "protocol/UploadFraming.h"

#include <cstring>

namespace zelkor {

namespace {

// The bare header of an announce, end or cancel and the fields that name its file. The
// fields do not overlap, so the order in which they are written leaves the same bytes.
void PutFileFields(UploadHeader& h, std::int32_t command, std::int32_t size, const char* serverName,
                   const char* accessCode, std::int32_t tag) {
    h.nCommand = command;
    h.nFileSize = size;
    PutFieldText(h.szFileName, sizeof h.szFileName, serverName);
    PutFieldText(h.szAccessCode, sizeof h.szAccessCode, accessCode);
    h.nTag = tag;
    // Needed after a block, whose nLength also counted its data; otherwise PacketSize would add
    // that payload to a bare packet.
    h.nLength = UPLOAD_LENGTH_BASE;
}

}  // namespace

void BuildFirstAnnounce(UploadHeader& h, std::int32_t size, const char* serverName, const char* accessCode,
                        std::int32_t tag, const char* serverPath) {
    h.byMagic = UPLOAD_MAGIC;
    h.byVersion = UPLOAD_VERSION;
    h.nReserved = 0;
    PutFileFields(h, UPCMD_ANNOUNCE, size, serverName, accessCode, tag);
    h.nMode = UPMODE_DEFAULT;
    // Clears the whole field so that no tail of an earlier, longer path stays behind the new one.
    std::memset(h.szServerPath, 0, sizeof h.szServerPath);
    PutFieldText(h.szServerPath, sizeof h.szServerPath, serverPath);
}

void BuildSecondAnnounce(UploadHeader& h, std::int32_t size, const char* serverName, const char* accessCode,
                         std::int32_t tag, std::int32_t mode) {
    PutFileFields(h, UPCMD_ANNOUNCE, size, serverName, accessCode, tag);
    h.nMode = mode;
}

void StartBlocks(UploadHeader& h) { h.uBlockNo = 0; }

// The block name covers offsets 14 to 269, so it overwrites access code and file name; the end or
// cancel packet that follows writes both again.
void BuildBlockHeader(UploadHeader& h, const char* serverName, std::uint32_t length, std::uint32_t blockNo) {
    h.nCommand = UPCMD_BLOCK;
    h.uBlockLen = length;
    PutFieldText(h.szBlockName, sizeof h.szBlockName, serverName);
    h.nLength = UPLOAD_LENGTH_BASE + static_cast<std::int32_t>(length);
    h.uBlockNo = blockNo;
}

// nMode is left alone, so the end packet repeats the mode of the announce before it.
void BuildEnd(UploadHeader& h, std::int32_t size, const char* serverName, const char* accessCode, std::int32_t tag) {
    PutFileFields(h, UPCMD_END, size, serverName, accessCode, tag);
}

void BuildCancel(UploadHeader& h, std::int32_t size, const char* serverName, const char* accessCode,
                 std::int32_t tag) {
    PutFileFields(h, UPCMD_CANCEL, size, serverName, accessCode, tag);
    h.nMode = UPMODE_DEFAULT;
}

// 66560 bytes leave room for the largest packet, 66098.
CPacketBuffer::CPacketBuffer() : m_bytes(UPLOAD_BUFFER_SIZE, 0) {}

int CPacketBuffer::PacketSize() const {
    return PacketWireSize(*reinterpret_cast<const UploadHeader*>(m_bytes.data()));
}

}  // namespace zelkor
