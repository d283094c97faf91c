// Packet format of the upload protocol, shared by the control and zelkor-server: the header,
// every constant of the wire and the helpers that read and write its fields. Portable:
// standard library only. Every integer is little-endian on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zelkor {

constexpr std::uint8_t UPLOAD_MAGIC = 0x99;
constexpr std::uint8_t UPLOAD_VERSION = 1;

constexpr int UPLOAD_HEADER_SIZE = 562;
constexpr int UPLOAD_BLOCK_SIZE = 65536;
constexpr int UPLOAD_BUFFER_SIZE = 66560;
constexpr int UPLOAD_MAX_PACKET = UPLOAD_HEADER_SIZE + UPLOAD_BLOCK_SIZE;  // 66098
// nLength counts the bytes behind offset 10: a bare header has 552.
constexpr int UPLOAD_LENGTH_BASE = UPLOAD_HEADER_SIZE - 10;

constexpr int UPLOAD_ACCESS_CODE_LEN = 20;
constexpr int UPLOAD_FILE_NAME_LEN = 236;
constexpr int UPLOAD_BLOCK_NAME_LEN = 256;
constexpr int UPLOAD_SERVER_PATH_LEN = 260;

enum UploadCommand : std::int32_t {
    UPCMD_ANNOUNCE = 1,
    UPCMD_ANNOUNCE_ACK = 2,
    UPCMD_BLOCK = 3,
    UPCMD_END = 4,
    UPCMD_END_ACK = 5,
    UPCMD_CANCEL = 6,
    UPCMD_CANCEL_ACK = 7,
};

enum UploadMode : std::int32_t {
    UPMODE_DEFAULT = 0,
    UPMODE_COPY = 1,
    UPMODE_SKIP = 2,
};

enum UploadStatus : std::int32_t {
    UPSTAT_OK = 0,
    UPSTAT_EXISTS = 4,
};

#pragma pack(push, 1)
struct UploadHeader {
    std::uint8_t byMagic;
    std::uint8_t byVersion;
    std::int32_t nReserved;
    std::int32_t nLength;
    std::int32_t nCommand;
    union {
        struct {
            char szAccessCode[UPLOAD_ACCESS_CODE_LEN];
            union {
                char szFileName[UPLOAD_FILE_NAME_LEN];
                // Replies carry their status fields at the start of the name field.
                struct {
                    std::int32_t nReplyStatus;
                    std::int32_t tServerModified;
                    std::int32_t nServerSize;
                };
            };
        };
        // A data block carries the server name over both fields above.
        char szBlockName[UPLOAD_BLOCK_NAME_LEN];
    };
    std::uint32_t uBlockNo;
    std::uint32_t uBlockLen;
    std::uint8_t byReserved[12];
    std::int32_t nTag;
    std::int32_t nFileSize;
    std::int32_t nMode;
    char szServerPath[UPLOAD_SERVER_PATH_LEN];
};
#pragma pack(pop)

static_assert(sizeof(UploadHeader) == UPLOAD_HEADER_SIZE, "UploadHeader must be 562 bytes");
static_assert(offsetof(UploadHeader, byMagic) == 0, "byMagic");
static_assert(offsetof(UploadHeader, byVersion) == 1, "byVersion");
static_assert(offsetof(UploadHeader, nReserved) == 2, "nReserved");
static_assert(offsetof(UploadHeader, nLength) == 6, "nLength");
static_assert(offsetof(UploadHeader, nCommand) == 10, "nCommand");
static_assert(offsetof(UploadHeader, szAccessCode) == 14, "szAccessCode");
static_assert(offsetof(UploadHeader, szFileName) == 34, "szFileName");
static_assert(offsetof(UploadHeader, nReplyStatus) == 34, "nReplyStatus");
static_assert(offsetof(UploadHeader, tServerModified) == 38, "tServerModified");
static_assert(offsetof(UploadHeader, nServerSize) == 42, "nServerSize");
static_assert(offsetof(UploadHeader, szBlockName) == 14, "szBlockName");
static_assert(offsetof(UploadHeader, uBlockNo) == 270, "uBlockNo");
static_assert(offsetof(UploadHeader, uBlockLen) == 274, "uBlockLen");
static_assert(offsetof(UploadHeader, byReserved) == 278, "reserved");
static_assert(offsetof(UploadHeader, nTag) == 290, "nTag");
static_assert(offsetof(UploadHeader, nFileSize) == 294, "nFileSize");
static_assert(offsetof(UploadHeader, nMode) == 298, "nMode");
static_assert(offsetof(UploadHeader, szServerPath) == 302, "szServerPath");

#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "UploadHeader is read and written in place: little-endian hosts only");
#endif

// Length of a NUL-terminated text inside a fixed field, or -1 when the field holds no NUL.
// Every text field read from the wire goes through this so nothing is read past its end.
inline int BoundedFieldLength(const char* field, std::size_t width) {
    const void* nul = std::memchr(field, 0, width);
    return nul ? static_cast<int>(static_cast<const char*>(nul) - field) : -1;
}

// Copies a text and its NUL into a fixed field, leaving the bytes behind the NUL as they are.
// Returns false (and writes nothing) when the text does not fit with its NUL.
inline bool PutFieldText(char* field, std::size_t width, const char* text) {
    std::size_t len = std::strlen(text);
    if (len + 1 > width) return false;
    std::memcpy(field, text, len + 1);
    return true;
}

// A 32-bit field at offset of raw bytes (a reply as received, a packet as sent): read by
// copy, since the header's packed fields sit at offsets that are not multiples of 4.
inline std::int32_t LoadInt32(const void* bytes, std::size_t offset) {
    std::int32_t value;
    std::memcpy(&value, static_cast<const unsigned char*>(bytes) + offset, sizeof value);
    return value;
}

}  // namespace zelkor
