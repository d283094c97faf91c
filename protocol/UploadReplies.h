// Replies of the upload protocol: the server makes them, the client reads four fields of
// whatever bytes its one receive got.
#pragma once

#include "protocol/UploadProtocol.h"

#include <cstdint>

namespace zelkor {

// A bare reply header: magic, version, nLength 552, the code and status, every other byte 0.
UploadHeader MakeReply(std::int32_t command, std::int32_t status);

// The reply fields a client looks at; no other reply byte is read.
struct UploadReplyFields {
    std::int32_t nCommand;
    std::int32_t nReplyStatus;
    std::int32_t tServerModified;  // with UPSTAT_EXISTS: the server file's time, seconds since 1970
    std::int32_t nServerSize;      // with UPSTAT_EXISTS: the server file's size
};

// From UPLOAD_HEADER_SIZE bytes of a reply buffer.
UploadReplyFields ReadReplyFields(const void* reply);

}  // namespace zelkor
