/*
 * Makes the server's bare replies and picks the fields a client needs out of received bytes.
 */
#include "protocol/UploadReplies.h"

#include <cstddef>
#include <cstring>

namespace zelkor {

UploadHeader MakeReply(std::int32_t command, std::int32_t status) {
    UploadHeader reply;
    std::memset(&reply, 0, sizeof reply);
    reply.byMagic = UPLOAD_MAGIC;
    reply.byVersion = UPLOAD_VERSION;
    reply.nLength = UPLOAD_LENGTH_BASE;
    reply.nCommand = command;
    reply.nReplyStatus = status;
    return reply;
}

// Checks neither magic nor command, so the caller has to compare nCommand itself. LoadInt32
// copies, so the buffer needs no alignment.
UploadReplyFields ReadReplyFields(const void* reply) {
    return {LoadInt32(reply, offsetof(UploadHeader, nCommand)), LoadInt32(reply, offsetof(UploadHeader, nReplyStatus)),
            LoadInt32(reply, offsetof(UploadHeader, tServerModified)),
            LoadInt32(reply, offsetof(UploadHeader, nServerSize))};
}

}  // namespace zelkor
