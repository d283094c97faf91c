#include "protocol/UploadProtocol.h"

#include <gtest/gtest.h>

using namespace zelkor;

TEST(UploadProtocol, ReplyFieldsOverlayTheNameField) {
    unsigned char raw[UPLOAD_HEADER_SIZE] = {};
    raw[34] = 4;                        // nReplyStatus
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
    EXPECT_EQ(BoundedFieldLength(field, sizeof field), -1);
    field[2] = 0;
    EXPECT_EQ(BoundedFieldLength(field, sizeof field), 2);
}

TEST(UploadProtocol, PutFieldTextKeepsBytesBehindTheNul) {
    char field[8];
    std::memset(field, 'x', sizeof field);
    EXPECT_TRUE(PutFieldText(field, sizeof field, "ab"));
    EXPECT_EQ(std::memcmp(field, "ab\0xxxxx", 8), 0);
    EXPECT_FALSE(PutFieldText(field, sizeof field, "12345678"));
    EXPECT_EQ(field[0], 'a');
    EXPECT_TRUE(PutFieldText(field, sizeof field, "1234567"));
}
