// The packets of the upload protocol as a client sends them. Each builder writes its own
// fields of a header that lives in the connection's packet buffer and leaves every other
// byte as earlier packets left it: bytes behind a text's NUL keep the tail of an earlier,
// longer text, and an end packet still carries the number and length of the last block.
#pragma once

#include "protocol/UploadProtocol.h"

#include <cstdint>
#include <vector>

namespace zelkor {

// The first announce of a file: a fresh header (magic, version, mode 0, destination path).
void BuildFirstAnnounce(UploadHeader& h, std::int32_t size, const char* serverName, const char* accessCode,
                        std::int32_t tag, const char* serverPath);
// The second announce that answers an existing file with UPMODE_COPY or UPMODE_SKIP.
void BuildSecondAnnounce(UploadHeader& h, std::int32_t size, const char* serverName, const char* accessCode,
                         std::int32_t tag, std::int32_t mode);
// A file's block numbers count from 0: a cancel before its first block carries 0.
void StartBlocks(UploadHeader& h);
// The header of a data block; its length bytes of data follow the header in the buffer.
void BuildBlockHeader(UploadHeader& h, const char* serverName, std::uint32_t length, std::uint32_t blockNo);
void BuildEnd(UploadHeader& h, std::int32_t size, const char* serverName, const char* accessCode, std::int32_t tag);
void BuildCancel(UploadHeader& h, std::int32_t size, const char* serverName, const char* accessCode,
                 std::int32_t tag);

// The packet buffer of one connection: UPLOAD_BUFFER_SIZE bytes, zero-filled once, the header
// at its start and a data block's payload behind it.
class CPacketBuffer {
public:
    CPacketBuffer();
    UploadHeader& Header() { return *reinterpret_cast<UploadHeader*>(m_bytes.data()); }
    unsigned char* Payload() { return m_bytes.data() + UPLOAD_HEADER_SIZE; }
    const unsigned char* Data() const { return m_bytes.data(); }
    // Bytes of the packet now in the buffer, as its nLength gives them.
    int PacketSize() const;

private:
    std::vector<unsigned char> m_bytes;
};

}  // namespace zelkor
