/*
 * Pins the byte layout of the upload header, the numbers of the protocol and the helpers that read
 * and write its fields. Each test works on bytes it builds on its own stack, so no test depends on
 * another or on a running server.
 */
#include "protocol/UploadProtocol.h"

#include <gtest/gtest.h>

using namespace zelkor;

TEST(UploadProtocol, ReplyFieldsOverlayTheNameField) {
    unsigned char raw[UPLOAD_HEADER_SIZE] = {};
    raw[34] = 4;                        // nReplyStatus
    // The lowest byte comes first: 0x10 at 38 and 0x60 at 41, with 39 and 40 left zero, make
    // 0x60000010.
    raw[38] = 0x10; raw[41] = 0x60;     // tServerModified 0x60000010
    raw[42] = 0xff; raw[43] = 0x01;     // nServerSize 511
    UploadHeader h;
    std::memcpy(&h, raw, sizeof h);
    // Packed fields are read by value: a reference to one would be misaligned.
    const std::int32_t status = h.nReplyStatus, modified = h.tServerModified, size = h.nServerSize;
    EXPECT_EQ(status, UPSTAT_EXISTS);
    EXPECT_EQ(modified, 0x60000010);
    EXPECT_EQ(size, 511);
}

TEST(UploadProtocol, BoundedFieldLengthNeedsANul) {
    char field[4] = {'a', 'b', 'c', 'd'};
    // No byte of the four is a NUL, so the answer is -1, not 4.
    EXPECT_EQ(BoundedFieldLength(field, sizeof field), -1);
    field[2] = 0;
    EXPECT_EQ(BoundedFieldLength(field, sizeof field), 2);
}

TEST(UploadProtocol, PutFieldTextKeepsBytesBehindTheNul) {
    char field[8];
    std::memset(field, 'x', sizeof field);
    EXPECT_TRUE(PutFieldText(field, sizeof field, "ab"));
    EXPECT_EQ(std::memcmp(field, "ab\0xxxxx", 8), 0);
    // Eight characters need nine bytes with their NUL. The refusal comes before any write, so the
    // 'a' of the earlier call is still there.
    EXPECT_FALSE(PutFieldText(field, sizeof field, "12345678"));
    EXPECT_EQ(field[0], 'a');
    EXPECT_TRUE(PutFieldText(field, sizeof field, "1234567"));
}

TEST(UploadProtocol, ConstantsAreTheWireFormats) {
    const int numbers[][2] = {
        {UPLOAD_MAGIC, 0x99}, {UPLOAD_VERSION, 1}, {UPLOAD_HEADER_SIZE, 562}, {UPLOAD_LENGTH_BASE, 552},
        {UPLOAD_BLOCK_SIZE, 65536}, {UPLOAD_BUFFER_SIZE, 66560}, {UPLOAD_ACCESS_CODE_LEN, 20},
        {UPLOAD_FILE_NAME_LEN, 236}, {UPLOAD_BLOCK_NAME_LEN, 256}, {UPLOAD_SERVER_PATH_LEN, 260},
        {UPCMD_ANNOUNCE, 1}, {UPCMD_ANNOUNCE_ACK, 2}, {UPCMD_BLOCK, 3}, {UPCMD_END, 4}, {UPCMD_END_ACK, 5},
        {UPCMD_CANCEL, 6}, {UPCMD_CANCEL_ACK, 7}, {UPMODE_DEFAULT, 0}, {UPMODE_COPY, 1}, {UPMODE_SKIP, 2},
        {UPSTAT_OK, 0}, {UPSTAT_EXISTS, 4},
    };
    for (const auto& pair : numbers) EXPECT_EQ(pair[0], pair[1]);
}

TEST(UploadProtocol, LoadInt32ReadsLittleEndianAtAnyOffset) {
    const unsigned char raw[] = {0xAA, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(LoadInt32(raw, 1), 0x12345678);
    // The last four bytes, 5 to 8, end exactly at the end of the array.
    EXPECT_EQ(LoadInt32(raw, 5), -1);
}
