// The framing rule and the replies, as a reader of the stream sees them.
#include "protocol/UploadFraming.h"
#include "protocol/UploadPackets.h"
#include "protocol/UploadReplies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

using namespace zelkor;

namespace {

// One row of the table: a change to a valid packet and the two results expected from it. A payload
// of -1 means that the packet is refused.
struct FrameCase {
    const char* name;
    std::function<void(UploadHeader&)> bend;  // applied to a fresh first announce
    int payload;
    int wireSize;  // nLength + 10, whatever the payload verdict
};

// A bare header has nLength 552 and so takes 562 bytes. Blocks are accepted from 1 to 65536
// payload bytes, and the rows on both sides of each limit pin that. In BlockLengthDisagrees the
// block says 10 bytes while nLength allows for 11, so it is refused at a wire size of 563 + 10 =
// 573.
const FrameCase kFrames[] = {
    {"Announce", [](UploadHeader&) {}, 0, 562},
    {"End", [](UploadHeader& h) { BuildEnd(h, 1, "n", "c", 0); }, 0, 562},
    {"Cancel", [](UploadHeader& h) { BuildCancel(h, 1, "n", "c", 0); }, 0, 562},
    {"OneByteBlock", [](UploadHeader& h) { BuildBlockHeader(h, "n", 1, 0); }, 1, 563},
    {"FullBlock", [](UploadHeader& h) { BuildBlockHeader(h, "n", 65536, 0); }, 65536, 66098},
    {"EmptyBlock", [](UploadHeader& h) { BuildBlockHeader(h, "n", 0, 0); }, -1, 562},
    {"OverlongBlock", [](UploadHeader& h) { BuildBlockHeader(h, "n", 65537, 0); }, -1, 66099},
    {"BlockLengthDisagrees", [](UploadHeader& h) { BuildBlockHeader(h, "n", 10, 0); h.nLength = 552 + 11; }, -1, 573},
    {"AnnounceWithPayload", [](UploadHeader& h) { h.nLength = 553; }, -1, 563},
    {"WrongMagic", [](UploadHeader& h) { h.byMagic = 0x98; }, -1, 562},
    {"WrongVersion", [](UploadHeader& h) { h.byVersion = 2; }, -1, 562},
    {"ReplyCode", [](UploadHeader& h) { h.nCommand = UPCMD_ANNOUNCE_ACK; }, -1, 562},
    {"UnknownCode", [](UploadHeader& h) { h.nCommand = 8; }, -1, 562},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class UploadFraming : public ::testing::TestWithParam<FrameCase> {};

}  // namespace

TEST_P(UploadFraming, PayloadLengthOfAClientPacket) {
    const FrameCase& c = GetParam();
    CPacketBuffer buffer;
    // Every case starts from a valid announce, so a refusal comes from what bend changed.
    BuildFirstAnnounce(buffer.Header(), 1, "n", "c", 0, "/");
    c.bend(buffer.Header());
    // The two results are independent: an overlong block is refused with -1, yet its wire size is
    // still 562 + 65537 = 66099.
    EXPECT_EQ(FramePayloadLength(buffer.Header()), c.payload);
    EXPECT_EQ(PacketWireSize(buffer.Header()), c.wireSize);
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Table, UploadFraming, ::testing::ValuesIn(kFrames),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST(UploadReplies, MakeReplyIsABareHeaderWithCodeAndStatus) {
    const UploadHeader reply = MakeReply(UPCMD_END_ACK, 6);
    unsigned char raw[562];
    std::memcpy(raw, &reply, sizeof raw);
    // Everything not set below must be 0. The length 552 is 0x0228, so with the low byte first
    // offset 6 holds 0x28 and offset 7 holds 0x02.
    unsigned char want[562] = {};
    want[0] = 0x99;
    want[1] = 1;
    want[6] = 552 & 0xFF;
    want[7] = 552 >> 8;
    want[10] = 5;
    want[34] = 6;
    for (int i = 0; i < 562; ++i) EXPECT_EQ(raw[i], want[i]) << "offset " << i;
}

TEST(UploadReplies, ReadsTheFourFieldsAtTheirOffsets) {
    unsigned char raw[562];
    // Each byte holds its own offset, so a value shows where it was read and in which byte order:
    // offset 10 gives 0x0D0C0B0A. Values repeat from offset 256 on, well past the last field read.
    for (int i = 0; i < 562; ++i) raw[i] = static_cast<unsigned char>(i);
    const UploadReplyFields fields = ReadReplyFields(raw);
    EXPECT_EQ(fields.nCommand, 0x0D0C0B0A);
    EXPECT_EQ(fields.nReplyStatus, 0x25242322);
    EXPECT_EQ(fields.tServerModified, 0x29282726);
    EXPECT_EQ(fields.nServerSize, 0x2D2C2B2A);
}
