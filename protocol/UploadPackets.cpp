#include "protocol/UploadPackets.h"

#include "protocol/UploadFraming.h"

#include <cstring>

namespace zelkor {

void BuildFirstAnnounce(UploadHeader& h, std::int32_t size, const char* serverName, const char* accessCode,
                        std::int32_t tag, const char* serverPath) {
    h.byMagic = UPLOAD_MAGIC;
    h.byVersion = UPLOAD_VERSION;
    h.nReserved = 0;
    h.nCommand = UPCMD_ANNOUNCE;
    h.nFileSize = size;
    PutFieldText(h.szFileName, sizeof h.szFileName, serverName);
    PutFieldText(h.szAccessCode, sizeof h.szAccessCode, accessCode);
    h.nTag = tag;
    h.nMode = UPMODE_DEFAULT;
    std::memset(h.szServerPath, 0, sizeof h.szServerPath);
    PutFieldText(h.szServerPath, sizeof h.szServerPath, serverPath);
    h.nLength = UPLOAD_LENGTH_BASE;
}

void BuildSecondAnnounce(UploadHeader& h, std::int32_t size, const char* serverName, const char* accessCode,
                         std::int32_t tag, std::int32_t mode) {
    h.nFileSize = size;
    h.nCommand = UPCMD_ANNOUNCE;
    PutFieldText(h.szFileName, sizeof h.szFileName, serverName);
    PutFieldText(h.szAccessCode, sizeof h.szAccessCode, accessCode);
    h.nTag = tag;
    h.nMode = mode;
    h.nLength = UPLOAD_LENGTH_BASE;
}

void StartBlocks(UploadHeader& h) { h.uBlockNo = 0; }

void BuildBlockHeader(UploadHeader& h, const char* serverName, std::uint32_t length, std::uint32_t blockNo) {
    h.nCommand = UPCMD_BLOCK;
    h.uBlockLen = length;
    PutFieldText(h.szBlockName, sizeof h.szBlockName, serverName);
    h.nLength = UPLOAD_LENGTH_BASE + static_cast<std::int32_t>(length);
    h.uBlockNo = blockNo;
}

void BuildEnd(UploadHeader& h, std::int32_t size, const char* serverName, const char* accessCode, std::int32_t tag) {
    h.nFileSize = size;
    h.nCommand = UPCMD_END;
    PutFieldText(h.szFileName, sizeof h.szFileName, serverName);
    PutFieldText(h.szAccessCode, sizeof h.szAccessCode, accessCode);
    h.nTag = tag;
    h.nLength = UPLOAD_LENGTH_BASE;
}

void BuildCancel(UploadHeader& h, std::int32_t size, const char* serverName, const char* accessCode,
                 std::int32_t tag) {
    h.nCommand = UPCMD_CANCEL;
    h.nFileSize = size;
    PutFieldText(h.szFileName, sizeof h.szFileName, serverName);
    PutFieldText(h.szAccessCode, sizeof h.szAccessCode, accessCode);
    h.nTag = tag;
    h.nMode = UPMODE_DEFAULT;
    h.nLength = UPLOAD_LENGTH_BASE;
}

CPacketBuffer::CPacketBuffer() : m_bytes(UPLOAD_BUFFER_SIZE, 0) {}

int CPacketBuffer::PacketSize() const {
    return PacketWireSize(*reinterpret_cast<const UploadHeader*>(m_bytes.data()));
}

}  // namespace zelkor
