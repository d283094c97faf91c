// The builders of the client's packets: each writes its own fields of a header that lives in
// the caller's packet buffer and leaves every other byte as earlier packets left it, so a
// run's packets carry over what the protocol expects them to carry over.
#pragma once

#include "engine/UploadProtocol.h"

#include <cstdint>

namespace zelkor {

// The first announce of a file: a fresh header (magic, version, mode 0, destination path).
void BuildFirstAnnounce(UploadHeader& h, std::int32_t size, const char* serverName, const char* accessCode,
                        std::int32_t tag, const char* serverPath);
// The second announce that answers an existing file with UPMODE_COPY or UPMODE_SKIP.
void BuildSecondAnnounce(UploadHeader& h, std::int32_t size, const char* serverName, const char* accessCode,
                         std::int32_t tag, std::int32_t mode);
// The header of a data block; its length bytes of data follow the header in the buffer.
void BuildBlockHeader(UploadHeader& h, const char* serverName, std::uint32_t length, std::uint32_t blockNo);
void BuildEnd(UploadHeader& h, std::int32_t size, const char* serverName, const char* accessCode, std::int32_t tag);
void BuildCancel(UploadHeader& h, std::int32_t size, const char* serverName, const char* accessCode,
                 std::int32_t tag);

}  // namespace zelkor
