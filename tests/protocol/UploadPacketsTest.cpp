// The builders against the wire format's table: which bytes each packet writes, with which
// values, and that every other byte of the buffer keeps what was there before.
#include "protocol/UploadPackets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace zelkor;

namespace {

// Nonzero, so that a builder writing a 0 where it should write nothing is noticed.
constexpr unsigned char kUntouched = 0xEE;

// A run of bytes that a packet must contain at a given offset. The string may hold NULs, so its
// size counts and not its first NUL.
struct Field {
    int offset;
    std::string bytes;
};

// Spells the value out low byte first, independent of the machine's own byte order: 552 becomes 28
// 02 00 00 in hex. The unsigned cast keeps the shifts well defined for negative values.
Field Int(int offset, std::int32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
    return {offset, bytes};
}
Field Byte(int offset, unsigned char value) { return {offset, std::string(1, static_cast<char>(value))}; }
// Covers the text and one NUL only, so whatever lies behind that in the field must stay untouched.
Field Text(int offset, const std::string& text) { return {offset, text + std::string(1, '\0')}; }
// In contrast to Text, the builder must zero the whole field. The text overwrites as many zeros as
// it is long, so the width stays the same as long as the text fits.
Field Cleared(int offset, int width, const std::string& text) {
    std::string bytes(static_cast<std::size_t>(width), '\0');
    bytes.replace(0, text.size(), text);
    return {offset, bytes};
}

struct PacketCase {
    const char* name;
    std::function<void(UploadHeader&)> build;
    std::vector<Field> written;
};

const std::string kName = "sub\\report.doc";
const std::string kCode = "730514";
const std::string kPath = "\\incoming";
// 70000 does not fit in 16 bits, so a size cut to two bytes would show.
constexpr std::int32_t kSize = 70000, kTag = 0x5A5A1234;

// Each row lists all that its builder may write. Only the first announce sets the bytes at 0, 1
// and 2 and the path, which runs from 302 to the header's end at 302 + 260 = 562. Later packets
// rely on those bytes being left from it. A block puts its name at offset 14, where the other
// packets have the code.
const PacketCase kPackets[] = {
    {"FirstAnnounce",
     [](UploadHeader& h) { BuildFirstAnnounce(h, kSize, kName.c_str(), kCode.c_str(), kTag, kPath.c_str()); },
     {Byte(0, 0x99), Byte(1, 1), Int(2, 0), Int(6, 552), Int(10, 1), Text(14, kCode), Text(34, kName),
      Int(290, kTag), Int(294, kSize), Int(298, 0), Cleared(302, 260, kPath)}},
    {"SecondAnnounceCopy",
     [](UploadHeader& h) { BuildSecondAnnounce(h, kSize, kName.c_str(), kCode.c_str(), kTag, UPMODE_COPY); },
     {Int(6, 552), Int(10, 1), Text(14, kCode), Text(34, kName), Int(290, kTag), Int(294, kSize), Int(298, 1)}},
    {"SecondAnnounceSkip",
     [](UploadHeader& h) { BuildSecondAnnounce(h, kSize, kName.c_str(), kCode.c_str(), kTag, UPMODE_SKIP); },
     {Int(6, 552), Int(10, 1), Text(14, kCode), Text(34, kName), Int(290, kTag), Int(294, kSize), Int(298, 2)}},
    {"StartBlocks", [](UploadHeader& h) { StartBlocks(h); }, {Int(270, 0)}},
    {"OneByteBlock", [](UploadHeader& h) { BuildBlockHeader(h, kName.c_str(), 1, 0); },
     {Int(6, 553), Int(10, 3), Text(14, kName), Int(270, 0), Int(274, 1)}},
    {"FullBlock", [](UploadHeader& h) { BuildBlockHeader(h, kName.c_str(), 65536, 7); },
     {Int(6, 552 + 65536), Int(10, 3), Text(14, kName), Int(270, 7), Int(274, 65536)}},
    {"End", [](UploadHeader& h) { BuildEnd(h, kSize, kName.c_str(), kCode.c_str(), kTag); },
     {Int(6, 552), Int(10, 4), Text(14, kCode), Text(34, kName), Int(290, kTag), Int(294, kSize)}},
    {"Cancel", [](UploadHeader& h) { BuildCancel(h, kSize, kName.c_str(), kCode.c_str(), kTag); },
     {Int(6, 552), Int(10, 6), Text(14, kCode), Text(34, kName), Int(290, kTag), Int(294, kSize), Int(298, 0)}},
};

void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }

class UploadPackets : public ::testing::TestWithParam<PacketCase> {};

}  // namespace

TEST_P(UploadPackets, WritesOnlyItsFieldsWithTheTablesValues) {
    const PacketCase& c = GetParam();
    unsigned char raw[562];
    std::memset(raw, kUntouched, sizeof raw);
    UploadHeader h;
    // The copies in both directions use one size for the other, which holds only while the two are
    // equal.
    static_assert(sizeof h == sizeof raw, "the header is 562 bytes");
    std::memcpy(&h, raw, sizeof h);
    c.build(h);
    std::memcpy(raw, &h, sizeof h);

    // Marks the bytes that the table accounts for; the second loop then demands the filler in all
    // the others.
    std::vector<bool> covered(sizeof raw, false);
    for (const Field& field : c.written) {
        // The string is built with an explicit length, so NULs inside a field are compared too and
        // do not end it.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw) + field.offset, field.bytes.size()), field.bytes)
            << "field at offset " << field.offset;
        for (std::size_t i = 0; i < field.bytes.size(); ++i) covered[static_cast<std::size_t>(field.offset) + i] = true;
    }
    for (std::size_t i = 0; i < sizeof raw; ++i) {
        if (!covered[i]) {
            EXPECT_EQ(raw[i], kUntouched) << "offset " << i << " was written";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UploadPackets, ::testing::ValuesIn(kPackets),
                         [](const ::testing::TestParamInfo<PacketCase>& info) { return std::string(info.param.name); });

// Shows on one reused buffer what the table implies: a packet still carries bytes of earlier
// packets wherever its builder does not write.
TEST(UploadPacketBuffer, StartsZeroedAndCarriesBytesFromPacketToPacket) {
    CPacketBuffer buffer;
    EXPECT_EQ(buffer.Payload() - buffer.Data(), 562);
    const unsigned char* bytes = buffer.Data();
    std::size_t nonZero = 0;
    // The range takes in the largest accepted packet, 562 + 65536 = 66098 bytes.
    for (int i = 0; i < 66560; ++i) nonZero += bytes[i] != 0;
    EXPECT_EQ(nonZero, 0u);

    BuildFirstAnnounce(buffer.Header(), 9, "a_long_first_name", "1", 1, "p");
    EXPECT_EQ(buffer.PacketSize(), 562);
    BuildBlockHeader(buffer.Header(), "b", 65536, 0);
    EXPECT_EQ(buffer.PacketSize(), 562 + 65536);
    // The block's name covers offset 14 on; behind its NUL the access code's NUL and the
    // announce's name are still there.
    EXPECT_EQ(std::memcmp(bytes + 14, "b\0\0", 3), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes) + 34, "a_long_first_name");
    BuildEnd(buffer.Header(), 9, "c", "1", 1);
    // The new name and its NUL replace only "a_", and the remaining "long_first_name" stays behind
    // them. The 18 bytes are 1 + 1 + 15 and the old closing NUL.
    EXPECT_EQ(std::memcmp(bytes + 34, "c\0long_first_name", 18), 0);
    EXPECT_EQ(buffer.PacketSize(), 562);
    EXPECT_EQ(LoadInt32(bytes, 274), 65536) << "the end keeps the last block's length";
}
