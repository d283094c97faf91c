#include "EngineTestSupport.h"
#include "ImportPatch.h"

#include "engine/UploadClient.h"
#include "framework/Handles.h"
#include "protocol/UploadPackets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

using namespace enginetest;

namespace {

// The length matters: six digits fill offsets 14 to 19 of an announce and put the NUL at 20, a
// byte the residue test expects behind the shorter name "b.bin".
constexpr char kCode[] = "246810";
constexpr int kTag = 0x5A5A1234;

// What the client should put on the wire: the same packets made by the protocol's builders
// in a packet buffer of their own, which carries over from packet to packet just as the
// client's does. The builders themselves are checked against the wire format's table in the
// protocol tests; this checks that the client sends the right packets in the right order.
class WireModel {
public:
    // Like the other builders here, it writes into the shared buffer and returns a copy. Calling
    // it changes what later packets hold in the bytes they don't set, so a call is needed even
    // where its result is dropped.
    std::string FirstAnnounce(int size, const std::string& name, const std::string& path) {
        zelkor::BuildFirstAnnounce(m_buffer.Header(), size, name.c_str(), kCode, kTag, path.c_str());
        return Packet();
    }
    std::string SecondAnnounce(int size, const std::string& name, int mode) {
        zelkor::BuildSecondAnnounce(m_buffer.Header(), size, name.c_str(), kCode, kTag, mode);
        return Packet();
    }
    // The header is built first, then the data is copied behind it, and the packet is cut to the
    // size the buffer reports. The callers pass at most 65536 bytes.
    std::string Block(const std::string& name, const std::string& data, unsigned blockNo) {
        zelkor::BuildBlockHeader(m_buffer.Header(), name.c_str(), static_cast<std::uint32_t>(data.size()), blockNo);
        std::memcpy(m_buffer.Payload(), data.data(), data.size());
        return Packet();
    }
    std::string End(int size, const std::string& name) {
        zelkor::BuildEnd(m_buffer.Header(), size, name.c_str(), kCode, kTag);
        return Packet();
    }
    std::string Cancel(int size, const std::string& name) {
        zelkor::BuildCancel(m_buffer.Header(), size, name.c_str(), kCode, kTag);
        return Packet();
    }
    // Yields no packet. It belongs between the last announce and the first block, and also before
    // a cancel that comes in place of the first block, or the model's header would differ from the
    // client's.
    void StartBlocks() { zelkor::StartBlocks(m_buffer.Header()); }
    // Every packet of one accepted, stored file.
    std::vector<std::string> File(const std::string& content, const std::string& name, const std::string& path) {
        int size = static_cast<int>(content.size());
        std::vector<std::string> packets{FirstAnnounce(size, name, path)};
        StartBlocks();
        // Content of 65537 bytes gives block 0 with 65536 bytes and block 1 with one byte. An
        // exact multiple of 65536 gets no empty block at the end.
        for (std::size_t at = 0, n = 0; at < content.size(); at += 65536, ++n)
            packets.push_back(Block(name, content.substr(at, 65536), static_cast<unsigned>(n)));
        packets.push_back(End(size, name));
        return packets;
    }

private:
    // The length is passed explicitly because packets are full of NUL bytes, at which a plain C
    // string conversion would stop.
    std::string Packet() const {
        return std::string(reinterpret_cast<const char*>(m_buffer.Data()), static_cast<std::size_t>(m_buffer.PacketSize()));
    }
    // One buffer for the model's whole life. A test that sends two files over one connection must
    // use one model for both, or the first file's residue would be missing from the second file's
    // packets.
    zelkor::CPacketBuffer m_buffer;
};

// First byte where two packets differ, for a readable failure.
std::string Diff(const std::string& got, const std::string& want) {
    // Comparing lengths first also keeps the index below within both strings. The casts to
    // unsigned char make a byte such as 0xFF print as 255 and not as -1.
    if (got.size() != want.size())
        return "length " + std::to_string(got.size()) + " != " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "offset " + std::to_string(i) + ": " + std::to_string(static_cast<unsigned char>(got[i])) +
                   " != " + std::to_string(static_cast<unsigned char>(want[i]));
    return "";
}

void ExpectPackets(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    // A failed ASSERT leaves this helper only, and the calling test runs on. Tests that go on to
    // index a packet by a fixed number therefore assert the count themselves.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(Diff(got[i], want[i]), "") << "packet " << i;
}

class UploadClientTest : public ::testing::Test {
protected:
    // Under the progress rule with short limits unless told otherwise, so that a silent
    // server costs a test a second, not the default 15.
    std::unique_ptr<CUploadClient> Connect(const FakeServer& server, NetTimeouts timeouts = {1000, 1500}) {
        auto client = std::make_unique<CUploadClient>(m_panel.hwnd(), &m_cancel);
        client->SetTimeouts(timeouts);
        EXPECT_TRUE(client->SetAccessCode(kCode));
        EXPECT_TRUE(client->Connect("127.0.0.1", server.Port()));
        return client;
    }
    int Send(CUploadClient& client, const std::string& path, const std::string& name) {
        CFileBlockReader reader;
        EXPECT_TRUE(reader.Open(path.c_str()));
        return client.SendFile(reader, name.c_str(), &m_askFlag, kTag);
    }
    std::vector<LPARAM> BlockNotes() const {
        std::vector<LPARAM> lengths;
        for (const Note& note : m_panel.Notes())
            if (note.code == UPN_BLOCKSENT) lengths.push_back(note.value);
        return lengths;
    }

    CTempFolder m_dir;
    TestPanel m_panel;
    CCancelSignal m_cancel;
    // 1 means the client may ask about an existing file. The client writes to it: the answer
    // REPLACE_ALL turns it to 0.
    int m_askFlag = 1;
};

// Replies that say the server already has the file, then accept whatever follows.
std::string ExistsThenAccept(const std::string& packet) {
    // Only an announce with 0 in the mode field at offset 298 is told that the file exists. A
    // second announce, with mode 1 or 2, is accepted, so the exchange doesn't go round again. The
    // time 1600000000 and size 4242 are expected back in the question.
    if (CommandOf(packet) == 1 && I32At(packet, 298) == 0) return MakeReply(2, 4, 1600000000, 4242);
    return FakeServer::Accepting(packet);
}

}  // namespace

// The parameter is the file size in bytes. Both parameterized tests on this class run once for
// each size in the list.
class UploadClientSizes : public UploadClientTest, public ::testing::WithParamInterface<int> {};

// The expected content is generated again from the same size and seed instead of being read back
// from the file, so the comparison doesn't depend on the client's reader.
TEST_P(UploadClientSizes, SendsEveryByteInBlocksAndEndsWithTheLastBlocksFields) {
    const int size = GetParam();
    std::string file = m_dir.Write("data.bin", PatternBytes(static_cast<std::size_t>(size), 7));
    FakeServer server(FakeServer::Accepting);
    {
        auto client = Connect(server);
        EXPECT_EQ(Send(*client, file, "sub\\data.bin"), UPRES_DONE);
    }
    std::string content = PatternBytes(static_cast<std::size_t>(size), 7);
    WireModel model;
    std::vector<std::string> packets = server.Packets();
    ExpectPackets(packets, model.File(content, "sub\\data.bin", "incoming"));

    std::vector<LPARAM> lengths;
    // For 196618 bytes this gives 65536 three times and then 10.
    for (int left = size; left > 0; left -= 65536) lengths.push_back(left < 65536 ? left : 65536);
    EXPECT_EQ(BlockNotes(), lengths);
    // The end packet still carries the number and length of the last block.
    const std::string& end = packets.back();
    // Blocks count from 0: a file of 65537 bytes has two, so the end packet must show 1 here and
    // the length 1 in the next field.
    EXPECT_EQ(I32At(end, 270), static_cast<int>(lengths.size()) - 1);
    EXPECT_EQ(I32At(end, 274), lengths.back());
    // The path travels in the first announce, so the panel has to be asked for it before anything
    // is sent.
    EXPECT_EQ(m_panel.Codes().front(), static_cast<WPARAM>(UPN_GETSERVERPATH));
}

// The sizes are the smallest file, exactly one full block, one byte more than a block, and several
// full blocks with a short last one.
INSTANTIATE_TEST_SUITE_P(Sizes, UploadClientSizes, ::testing::Values(1, 65536, 65537, 3 * 65536 + 10));

TEST_F(UploadClientTest, OneByteFileIsOneBlockOf563Bytes) {
    std::string file = m_dir.Write("one.txt", PatternBytes(1));
    FakeServer server(FakeServer::Accepting);
    { EXPECT_EQ(Send(*Connect(server), file, "one.txt"), UPRES_DONE); }
    std::vector<std::string> packets = server.Packets();
    ASSERT_EQ(packets.size(), 3u);
    // The data starts at offset 562, so one byte of content makes 563.
    EXPECT_EQ(packets[1].size(), 563u);
    // The length field at offset 6 counts the packet without its first ten bytes: 563 - 10 = 553.
    EXPECT_EQ(I32At(packets[1], 6), 553);
    EXPECT_EQ(I32At(packets[1], 274), 1);
}

namespace {

// Whether the client still held the file each time it waited for a reply.
decltype(&::recv) g_systemRecv = nullptr;
// The fake server runs in the same process, so the hook looks only at calls made on this thread.
DWORD g_clientThread = 0;
// Borrowed from the test's own string, which has to stay alive and unchanged while the hook is
// installed.
const char* g_heldFile = nullptr;
std::vector<bool> g_heldAtReply;

// Stands in for recv and probes the file just before the client would wait. Opening with share
// mode 0 fails while another handle to the file is open, so a failed open is recorded as "held".
// The probe's own handle closes at the end of the if block, before the real recv starts.
int WINAPI RecvNotingTheFile(SOCKET socket, char* buffer, int length, int flags) {
    if (::GetCurrentThreadId() == g_clientThread) {
        // Nobody else may open a file the client has open (with its mapping) for reading.
        CFileHandle alone(::CreateFileA(g_heldFile, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        g_heldAtReply.push_back(!alone);
    }
    return g_systemRecv(socket, buffer, length, flags);
}

}  // namespace

TEST_P(UploadClientSizes, LetsGoOfTheFileBeforeWaitingForTheEndsReply) {
    std::string file = m_dir.Write("held.bin", PatternBytes(static_cast<std::size_t>(GetParam()), 3));
    FakeServer server(FakeServer::Accepting);
    auto client = Connect(server);
    g_clientThread = ::GetCurrentThreadId();
    g_heldFile = file.c_str();
    g_heldAtReply.clear();
    {
        // Installed after Connect and confined to this scope, so the record covers the replies to
        // this one file. The system's recv is stored in g_systemRecv, which the replacement needs
        // to pass calls on.
        CImportPatch watch("ws2_32.dll", "recv", reinterpret_cast<void*>(&RecvNotingTheFile),
                           reinterpret_cast<void**>(&g_systemRecv));
        ASSERT_TRUE(watch.IsInstalled());
        EXPECT_EQ(Send(*client, file, "held.bin"), UPRES_DONE);
    }
    client.reset();
    // One announce, one end and the block count rounded up: for 65537 bytes, (65537 + 65535) /
    // 65536 = 2 blocks, so 4 packets.
    EXPECT_EQ(server.Packets().size(), 2u + (static_cast<std::size_t>(GetParam()) + 65535) / 65536);
    // The announce's reply finds the file held, the end's finds it let go.
    EXPECT_EQ(g_heldAtReply, (std::vector<bool>{true, false}));
}

// The long name and path come first and the short ones second, because only then do old bytes
// remain visible behind the new ones. The different pattern seeds keep the contents of the two
// files apart.
TEST_F(UploadClientTest, SecondFileOverTheSameConnectionKeepsTheFirstFilesResidue) {
    std::string first = m_dir.Write("first.bin", PatternBytes(65537, 1));
    std::string second = m_dir.Write("b.bin", PatternBytes(10, 2));
    FakeServer server(FakeServer::Accepting);
    {
        auto client = Connect(server);
        m_panel.SetServerPath("dest\\a\\rather\\long\\path");
        EXPECT_EQ(Send(*client, first, "a_rather_long_server_name_for_the_first_file.bin"), UPRES_DONE);
        m_panel.SetServerPath("d");
        EXPECT_EQ(Send(*client, second, "b.bin"), UPRES_DONE);
    }
    WireModel model;
    std::vector<std::string> want = model.File(PatternBytes(65537, 1),
                                               "a_rather_long_server_name_for_the_first_file.bin",
                                               "dest\\a\\rather\\long\\path");
    std::vector<std::string> more = model.File(PatternBytes(10, 2), "b.bin", "d");
    want.insert(want.end(), more.begin(), more.end());
    std::vector<std::string> packets = server.Packets();
    ExpectPackets(packets, want);

    // Four packets for the first file (announce, two blocks, end) and three for the second, which
    // puts the second announce at index 4 and its block at 5.
    ASSERT_EQ(packets.size(), 7u);
    // The second announce: "b.bin" and its NUL, then the first name's tail.
    const std::string& announce = packets[4];
    EXPECT_EQ(announce.substr(34, 6), std::string("b.bin\0", 6));
    // Offset 40 is six characters into a name that starts at 34, and the first name reads
    // "er_long_se" from there. Its blocks had the name at 14 instead, which would leave
    // "for_the_fi" here, so these bytes come from the end packet that followed.
    EXPECT_EQ(announce.substr(40, 10), std::string("er_long_se"));
    // Its first data block: the name from offset 14, the access code's NUL and the announce's
    // name behind it; the block number restarts at 0.
    const std::string& block = packets[5];
    // "b.bin" and its NUL replace the six digits at 14 to 19. The second NUL, at 20, is the one
    // that closed the access code.
    EXPECT_EQ(block.substr(14, 7), std::string("b.bin\0\0", 7));
    EXPECT_EQ(block.substr(34, 16), announce.substr(34, 16));
    EXPECT_EQ(I32At(block, 270), 0);
    // The path field was cleared before the short path went in.
    EXPECT_EQ(announce.substr(302, 3), std::string("d\0\0", 3));
    // The first file's longer path would show here if the field were merely overwritten by "d" and
    // its NUL.
    EXPECT_EQ(announce.find_first_not_of('\0', 304), std::string::npos);
}

// A name of 25 characters starting at 14 runs past the 20 bytes of the access code and over the
// first bytes of the announce's name. Its NUL lands at 39, so the untouched bytes begin at 40 and
// reach to 270, where the block number sits. The second stretch, 290 to 562, ends where the data
// starts.
TEST_F(UploadClientTest, DataBlockKeepsTheAnnouncesBytesBehindTheName) {
    std::string file = m_dir.Write("x", PatternBytes(5));
    std::string name(25, 'n');
    FakeServer server(FakeServer::Accepting);
    { EXPECT_EQ(Send(*Connect(server), file, name), UPRES_DONE); }
    std::vector<std::string> packets = server.Packets();
    ASSERT_EQ(packets.size(), 3u);
    const std::string& announce = packets[0];
    const std::string& block = packets[1];
    EXPECT_EQ(block.substr(14, 26), name + std::string(1, '\0'));
    EXPECT_EQ(block.substr(40, 230), announce.substr(40, 230));
    EXPECT_EQ(block.substr(290, 272), announce.substr(290, 272));
}

// Builds the client by hand because the fixture's Connect sets an access code, which would hide
// the default.
TEST_F(UploadClientTest, BuildsAccessCodeIsSentByDefault) {
    std::string file = m_dir.Write("f", PatternBytes(3));
    FakeServer server(FakeServer::Accepting);
    {
        CUploadClient client(m_panel.hwnd(), &m_cancel);
        ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
        CFileBlockReader reader;
        ASSERT_TRUE(reader.Open(file.c_str()));
        EXPECT_EQ(client.SendFile(reader, "f", &m_askFlag, kTag), UPRES_DONE);
    }
    std::vector<std::string> packets = server.Packets();
    ASSERT_FALSE(packets.empty());
    EXPECT_STREQ(packets[0].c_str() + 14, ZELKOR_ACCESS_CODE);
}

// The code has the 20 bytes from offset 14 up to the name at 34, NUL included: 19 characters fit
// and 20 don't.
TEST_F(UploadClientTest, RefusesAccessCodesThatDoNotFit) {
    CUploadClient client(m_panel.hwnd(), &m_cancel);
    EXPECT_FALSE(client.SetAccessCode(nullptr));
    EXPECT_FALSE(client.SetAccessCode("12345678901234567890"));
    EXPECT_TRUE(client.SetAccessCode("1234567890123456789"));
}

// One answer from the panel and what has to follow: the result of the send, the packets and the
// state of the ask flag.
struct AnswerCase {
    int answer;
    int result;
    std::vector<int> modes;  // modes of the announces sent
    bool blocks;             // data blocks and end follow
    int askFlagAfter;
};

class UploadClientAnswers : public UploadClientTest, public ::testing::WithParamInterface<AnswerCase> {};

// 70000 bytes make two blocks, of 65536 and 4464 bytes. The packets are spelled out here because a
// second announce may come between the first one and the blocks, which the model's File has no
// room for.
TEST_P(UploadClientAnswers, ActsOnTheAnswerToAnExistingFile) {
    const AnswerCase& c = GetParam();
    std::string file = m_dir.Write("exists.doc", PatternBytes(70000, 3));
    m_panel.SetAnswer(c.answer);
    FakeServer server(ExistsThenAccept);
    { EXPECT_EQ(Send(*Connect(server), file, "exists.doc"), c.result); }
    std::vector<std::string> packets = server.Packets();

    WireModel model;
    std::vector<std::string> want{model.FirstAnnounce(70000, "exists.doc", "incoming")};
    // Starts at 1 because the first entry stands for the announce already in the list. A single
    // {0} means that no second announce is sent.
    for (std::size_t i = 1; i < c.modes.size(); ++i) want.push_back(model.SecondAnnounce(70000, "exists.doc", c.modes[i]));
    if (c.blocks) {
        std::string content = PatternBytes(70000, 3);
        model.StartBlocks();
        want.push_back(model.Block("exists.doc", content.substr(0, 65536), 0));
        want.push_back(model.Block("exists.doc", content.substr(65536), 1));
        want.push_back(model.End(70000, "exists.doc"));
    }
    ExpectPackets(packets, want);
    EXPECT_EQ(m_askFlag, c.askFlagAfter);

    // The question shows the local file as it is and the server's file from the reply.
    std::vector<ReplaceQuery> queries = m_panel.Queries();
    // One question in each case, also where a second announce goes out.
    ASSERT_EQ(queries.size(), 1u);
    ReplaceQuery q = queries[0];
    EXPECT_STREQ(q.szName, "exists.doc");
    EXPECT_EQ(q.nLocalSize, 70000);
    // The file was written moments ago, so its time differs from run to run and only a lower bound
    // can be checked.
    EXPECT_GT(q.tLocalModified, 1500000000);
    EXPECT_EQ(q.tServerModified, 1600000000);
    EXPECT_EQ(q.nServerSize, 4242);
}

// A yes needs no second announce: the blocks follow at once. A copy is announced again with mode
// 1, a refusal with mode 2 and then nothing more. The answers 7 and -5 are none of the named ones
// and are treated like a yes, with the ask flag left at 1.
INSTANTIATE_TEST_SUITE_P(Answers, UploadClientAnswers,
                         ::testing::Values(AnswerCase{REPLACE_YES, UPRES_DONE, {0}, true, 1},
                                           AnswerCase{REPLACE_ALL, UPRES_DONE, {0}, true, 0},
                                           AnswerCase{REPLACE_AS_COPY, UPRES_DONE, {0, 1}, true, 1},
                                           AnswerCase{REPLACE_NO, UPRES_SKIPPED, {0, 2}, false, 1},
                                           AnswerCase{7, UPRES_DONE, {0}, true, 1},
                                           AnswerCase{-5, UPRES_DONE, {0}, true, 1}));

// The server reports the second file as existing too, so the single question shows that the
// cleared flag, and not the reply, kept the client from asking.
TEST_F(UploadClientTest, AfterReplaceAllTheRunAsksNoMore) {
    std::string a = m_dir.Write("a.txt", PatternBytes(10));
    std::string b = m_dir.Write("b.txt", PatternBytes(20));
    m_panel.SetAnswer(REPLACE_ALL);
    FakeServer server(ExistsThenAccept);
    {
        auto client = Connect(server);
        EXPECT_EQ(Send(*client, a, "a.txt"), UPRES_DONE);
        EXPECT_EQ(Send(*client, b, "b.txt"), UPRES_DONE);
    }
    std::vector<int> commands;
    for (const std::string& p : server.Packets()) commands.push_back(CommandOf(p));
    EXPECT_EQ(commands, (std::vector<int>{1, 3, 4, 1, 3, 4}));
    EXPECT_EQ(m_panel.Queries().size(), 1u);
}

TEST_F(UploadClientTest, AfterSkipTheNextPacketIsTheNextFilesAnnounce) {
    std::string a = m_dir.Write("a.txt", PatternBytes(10));
    std::string b = m_dir.Write("b.txt", PatternBytes(20));
    m_panel.SetAnswer(REPLACE_NO);
    int announces = 0;
    FakeServer server([&announces](const std::string& packet) {
        // The counter moves on announces only. The first says the file exists, the second is the
        // skip notice for the same file and is accepted, and the third, for "b.txt", is accepted
        // too, so no second question comes up.
        if (CommandOf(packet) == 1 && ++announces == 1) return MakeReply(2, 4);
        return FakeServer::Accepting(packet);
    });
    {
        auto client = Connect(server);
        EXPECT_EQ(Send(*client, a, "a.txt"), UPRES_SKIPPED);
        EXPECT_EQ(Send(*client, b, "b.txt"), UPRES_DONE);
    }
    std::vector<std::string> packets = server.Packets();
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_EQ(I32At(packets[1], 298), 2);
    EXPECT_STREQ(packets[2].c_str() + 34, "b.txt");
    // The skip left 2 in the mode field of the reused buffer. The next announce has to set it back
    // to 0, and the end packet below shows that it stays so.
    EXPECT_EQ(I32At(packets[2], 298), 0);
    EXPECT_EQ(CommandOf(packets[3]), 3);
    EXPECT_EQ(I32At(packets[4], 298), 0);
}

TEST_F(UploadClientTest, QuestionCarriesZerosWhenTheLocalFileCannotBeStatted) {
    std::string file = m_dir.Write("rel.bin", PatternBytes(9));
    char previous[MAX_PATH];
    ::GetCurrentDirectoryA(sizeof previous, previous);
    ASSERT_TRUE(::SetCurrentDirectoryA(m_dir.Path().c_str()));
    // Opened while the relative name still resolves. The open reader can go on delivering data
    // after the directory changes back, while looking the file up by name fails; the upload
    // therefore completes and only the question lacks its local details.
    CFileBlockReader reader;
    ASSERT_TRUE(reader.Open("rel.bin"));
    ::SetCurrentDirectoryA(previous);  // the relative name now points nowhere
    FakeServer server(ExistsThenAccept);
    {
        auto client = Connect(server);
        EXPECT_EQ(client->SendFile(reader, "rel.bin", &m_askFlag, kTag), UPRES_DONE);
    }
    server.Packets();
    ASSERT_EQ(m_panel.Queries().size(), 1u);
    ReplaceQuery q = m_panel.Queries()[0];
    EXPECT_EQ(q.tLocalModified, 0);
    EXPECT_EQ(q.nLocalSize, 0);
    EXPECT_STREQ(q.szName, "rel.bin");
}

TEST_F(UploadClientTest, ExistingFileIsNotAskedAboutWhenTheRunSaidReplaceAll) {
    std::string file = m_dir.Write("a.txt", PatternBytes(10));
    // Set before the first send, as if an earlier file of the run had been answered with
    // REPLACE_ALL.
    m_askFlag = 0;
    FakeServer server(ExistsThenAccept);
    { EXPECT_EQ(Send(*Connect(server), file, "a.txt"), UPRES_DONE); }
    EXPECT_EQ(server.Packets().size(), 3u);
    EXPECT_TRUE(m_panel.Queries().empty());
}

struct CancelCase {
    const char* name;
    std::string cancelReply;
    int result;
    std::vector<int> commands;
};

class UploadClientCancel : public UploadClientTest, public ::testing::WithParamInterface<CancelCase> {};

// The signal is set before the send begins, yet the announce still goes out: the stop takes effect
// after its reply and before the first block. The cancel's reply then decides between interrupted
// and failed.
TEST_P(UploadClientCancel, StopBeforeTheFirstBlockSendsOnlyTheCancel) {
    const CancelCase& c = GetParam();
    std::string file = m_dir.Write("c.bin", PatternBytes(200000));
    m_cancel.Set();
    FakeServer server([&c](const std::string& packet) {
        return CommandOf(packet) == 6 ? c.cancelReply : FakeServer::Accepting(packet);
    });
    { EXPECT_EQ(Send(*Connect(server), file, "c.bin"), c.result); }
    std::vector<std::string> packets = server.Packets();
    std::vector<int> commands;
    for (const std::string& p : packets) commands.push_back(CommandOf(p));
    EXPECT_EQ(commands, c.commands);
    WireModel model;
    // The result is dropped on purpose. This call and the next bring the model's buffer to the
    // state the client's is in when it builds the cancel, whose unset bytes come from the
    // announce.
    model.FirstAnnounce(200000, "c.bin", "incoming");
    model.StartBlocks();
    ExpectPackets({packets.back()}, {model.Cancel(200000, "c.bin")});
    // A time-out of 0 only tests the event. If it were still set, the next file would be cancelled
    // as well.
    EXPECT_EQ(::WaitForSingleObject(m_cancel.Event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));  // consumed
    EXPECT_TRUE(BlockNotes().empty());
}

// Only reply code 7 with status 0 confirms the cancel. Another status or another code makes the
// send fail, though the packets sent are the same.
INSTANTIATE_TEST_SUITE_P(Replies, UploadClientCancel,
                         ::testing::Values(CancelCase{"taken", MakeReply(7, 0), UPRES_INTERRUPTED, {1, 6}},
                                           CancelCase{"refused", MakeReply(7, 1), UPRES_FAILED, {1, 6}},
                                           CancelCase{"wrong", MakeReply(5, 0), UPRES_FAILED, {1, 6}}));

TEST_F(UploadClientTest, StopBetweenBlocksCancelsAfterTheBlocksSent) {
    std::string file = m_dir.Write("c.bin", PatternBytes(3 * 65536));
    CCancelSignal* cancel = &m_cancel;
    // The hook has to have run before the client looks for a stop again. That is why exactly one
    // block goes out, and packets and notes can be given exact counts.
    m_panel.SetHook([cancel](WPARAM code, LPARAM) {
        if (code == UPN_BLOCKSENT) cancel->Set();
    });
    FakeServer server(FakeServer::Accepting);
    { EXPECT_EQ(Send(*Connect(server), file, "c.bin"), UPRES_INTERRUPTED); }
    std::vector<std::string> packets = server.Packets();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(CommandOf(packets[1]), 3);
    EXPECT_EQ(CommandOf(packets[2]), 6);
    EXPECT_EQ(I32At(packets[2], 270), 0);  // the number of the last block sent
    EXPECT_EQ(BlockNotes(), std::vector<LPARAM>{65536});
}

// Waits of this program on one handle, counted on the way to the system's function.
HANDLE g_watchedHandle = nullptr;
int g_waitsOnWatched = 0;
DWORD(WINAPI* g_systemWaitForSingleObject)(HANDLE, DWORD) = nullptr;
// Only counts and passes the call on, so waits behave as usual. Waits on other handles go through
// uncounted.
DWORD WINAPI CountedWaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (handle == g_watchedHandle) ++g_waitsOnWatched;
    return g_systemWaitForSingleObject(handle, milliseconds);
}

// The look for a stop before every data block does not wait on the cancel event while no
// stop was asked for: under Wine each such wait is a round trip to the wineserver.
TEST_F(UploadClientTest, LookingForAStopBeforeEachBlockDoesNotWaitOnTheEvent) {
    std::string file = m_dir.Write("w.bin", PatternBytes(40 * 65536 + 7));
    FakeServer server(FakeServer::Accepting);
    auto client = Connect(server);
    // Handle and counter are set before the patch goes in, so the count covers this send alone.
    g_watchedHandle = m_cancel.Event();
    g_waitsOnWatched = 0;
    {
        CImportPatch count("kernel32.dll", "WaitForSingleObject", reinterpret_cast<void*>(&CountedWaitForSingleObject),
                           reinterpret_cast<void**>(&g_systemWaitForSingleObject));
        ASSERT_TRUE(count.IsInstalled());
        EXPECT_EQ(Send(*client, file, "w.bin"), UPRES_DONE);
    }
    // 40 full blocks and one of 7 bytes. Without this check a send that stopped early could also
    // show zero waits.
    EXPECT_EQ(BlockNotes().size(), 41u);
    EXPECT_EQ(g_waitsOnWatched, 0);
}

TEST_F(UploadClientTest, StopDuringTheQuestionTakesEffectBeforeTheFirstBlock) {
    std::string file = m_dir.Write("q.bin", PatternBytes(1000));
    CCancelSignal* cancel = &m_cancel;
    m_panel.SetHook([cancel](WPARAM code, LPARAM) {
        // The stop comes while the panel is being asked, so the client has an answer that lets the
        // upload go on and a stop at the same time. The stop wins: the announce is followed by the
        // cancel, with no block between.
        if (code == UPN_ASKREPLACE) cancel->Set();
    });
    FakeServer server(ExistsThenAccept);
    { EXPECT_EQ(Send(*Connect(server), file, "q.bin"), UPRES_INTERRUPTED); }
    std::vector<int> commands;
    for (const std::string& p : server.Packets()) commands.push_back(CommandOf(p));
    EXPECT_EQ(commands, (std::vector<int>{1, 6}));
}

// Replies for the announce and the end, with the outcome they must lead to. In rows that list only
// command 1 the send fails at the announce, so the end's reply is never called for.
struct ReplyCase {
    const char* name;
    std::string announceReply;
    std::string endReply;
    int result;
    std::vector<int> commands;
    bool serverStatusReported;
};

class UploadClientReplies : public UploadClientTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(UploadClientReplies, JudgesTheServersReplies) {
    const ReplyCase& c = GetParam();
    std::string file = m_dir.Write("r.bin", PatternBytes(100));
    FakeServer server([&c](const std::string& packet) {
        if (CommandOf(packet) == 1) return c.announceReply;
        if (CommandOf(packet) == 4) return c.endReply;
        return std::string();
    });
    // The fixed rule, as a page can still ask for it: each receive call is limited to 2000 ms.
    DWORD started = ::GetTickCount();
    {
        auto client = Connect(server, NetTimeouts{0, 0});
        EXPECT_EQ(Send(*client, file, "r.bin"), c.result);
        // A failure of the connection closes it: nothing more goes over it.
        EXPECT_EQ(client->IsConnected(), !c.serverStatusReported);
    }
    DWORD elapsed = ::GetTickCount() - started;
    std::vector<int> commands;
    for (const std::string& p : server.Packets()) commands.push_back(CommandOf(p));
    EXPECT_EQ(commands, c.commands);
    std::vector<Note> notes = m_panel.Notes();
    bool reported = false;
    for (const Note& note : notes)
        if (note.code == UPN_SERVERSTATUS) {
            EXPECT_EQ(note.value, 0);
            reported = true;
        }
    EXPECT_EQ(reported, c.serverStatusReported);
    if (c.serverStatusReported) {
        EXPECT_GE(elapsed, 1500u);  // the 2000 ms receive time-out
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, UploadClientReplies,
    ::testing::Values(
        ReplyCase{"EndStatus1", MakeReply(2, 0), MakeReply(5, 1), UPRES_FAILED, {1, 3, 4}, false},
        ReplyCase{"EndWrongCode", MakeReply(2, 0), MakeReply(7, 0), UPRES_FAILED, {1, 3, 4}, false},
        ReplyCase{"AnnounceWrongCode", MakeReply(5, 0), "", UPRES_FAILED, {1}, false},
        ReplyCase{"AnnounceStatus1", MakeReply(2, 1), "", UPRES_FAILED, {1}, false},
        ReplyCase{"SilentAnnounce", "", "", UPRES_FAILED, {1}, true},
        // The server may have stored the file: the worker settles it on a new connection.
        ReplyCase{"SilentEnd", MakeReply(2, 0), "", UPRES_IN_DOUBT, {1, 3, 4}, true},
        // A short reply: what did not arrive reads 0 from the cleared buffer, so a reply that
        // stops before the status goes on to the blocks, one that stops before the code fails.
        ReplyCase{"Reply14Bytes", MakeReply(2, 4, 0, 0, 14), MakeReply(5, 0), UPRES_DONE, {1, 3, 4}, false},
        ReplyCase{"Reply34Bytes", MakeReply(2, 4, 0, 0, 34), MakeReply(5, 0), UPRES_DONE, {1, 3, 4}, false},
        ReplyCase{"Reply37Bytes", MakeReply(2, 0, 0, 0, 37), MakeReply(5, 0), UPRES_DONE, {1, 3, 4}, false},
        ReplyCase{"Reply10Bytes", MakeReply(2, 0, 0, 0, 10), "", UPRES_FAILED, {1}, false}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST_F(UploadClientTest, AnnounceReplyStartsFromZerosEvenAfterAnEarlierStatus4) {
    std::string a = m_dir.Write("a.txt", PatternBytes(10));
    std::string b = m_dir.Write("b.txt", PatternBytes(10));
    m_panel.SetAnswer(REPLACE_NO);
    int announces = 0;
    // Both replies of the skipped file say 4; the next file's reply stops before its status.
    FakeServer server([&announces](const std::string& packet) {
        // The skipped file uses up two announces, so the third is the next file's. Its 20 bytes
        // include the code but not the status; if the receive buffer kept old bytes, the earlier 4
        // would be read as its status.
        if (CommandOf(packet) == 1) return ++announces <= 2 ? MakeReply(2, 4) : MakeReply(2, 0, 0, 0, 20);
        return FakeServer::Accepting(packet);
    });
    {
        auto client = Connect(server);
        EXPECT_EQ(Send(*client, a, "a.txt"), UPRES_SKIPPED);
        EXPECT_EQ(Send(*client, b, "b.txt"), UPRES_DONE);
    }
    // Two announces for the skipped file, then announce, block and end for the other.
    EXPECT_EQ(server.Packets().size(), 5u);
    EXPECT_EQ(m_panel.Queries().size(), 1u);  // no question for the short reply
}

// The cases sit on both sides of each limit. The name has offsets 34 to 269, so 235 characters and
// a NUL fit and 236 don't; the path has 302 to 561, so 259 fit and 260 don't. An empty path is
// refused too.
TEST_F(UploadClientTest, FailsBeforeSendingAnythingWhenNameOrPathCannotBeSent) {
    std::string file = m_dir.Write("n.bin", PatternBytes(10));
    struct Case {
        std::string name;
        std::string path;
        int result;
    } cases[] = {
        {std::string(236, 'a'), "incoming", UPRES_FAILED},
        {"n.bin", "", UPRES_FAILED},
        {"n.bin", std::string(260, 'p'), UPRES_FAILED},  // fills the buffer with no NUL
        {std::string(235, 'a'), std::string(259, 'p'), UPRES_DONE},
    };
    for (const Case& c : cases) {
        // One panel serves all the cases, so notes from an earlier round have to go before the
        // next is judged.
        m_panel.Clear();
        m_panel.SetServerPath(c.path);
        FakeServer server(FakeServer::Accepting);
        { EXPECT_EQ(Send(*Connect(server), file, c.name), c.result) << c.name.size() << "/" << c.path.size(); }
        std::vector<std::string> packets = server.Packets();
        if (c.result == UPRES_FAILED) {
            EXPECT_TRUE(packets.empty());
            for (const Note& note : m_panel.Notes()) EXPECT_NE(note.code, static_cast<WPARAM>(UPN_SERVERSTATUS));
        } else {
            ASSERT_EQ(packets.size(), 3u);
            // Reading up to the first NUL also checks the terminator: with 235 characters it must
            // lie at 269, right before the block number.
            EXPECT_EQ(std::string(packets[0].c_str() + 34), c.name);
            EXPECT_EQ(std::string(packets[0].c_str() + 302), c.path);
        }
    }
}

TEST_F(UploadClientTest, FailsWithoutAnOpenReaderOrWithoutAPanel) {
    std::string file = m_dir.Write("n.bin", PatternBytes(10));
    FakeServer server(FakeServer::Accepting);
    {
        auto client = Connect(server);
        CFileBlockReader closed;
        EXPECT_EQ(client->SendFile(closed, "n.bin", &m_askFlag, kTag), UPRES_FAILED);
        CFileBlockReader reader;
        ASSERT_TRUE(reader.Open(file.c_str()));
        // The reader is open and valid from here on, so these two failures come from the missing
        // name and the missing ask flag.
        EXPECT_EQ(client->SendFile(reader, nullptr, &m_askFlag, kTag), UPRES_FAILED);
        EXPECT_EQ(client->SendFile(reader, "n.bin", nullptr, kTag), UPRES_FAILED);
    }
    {
        CUploadClient orphan(nullptr, &m_cancel);  // no panel: no destination path
        CFileBlockReader reader;
        ASSERT_TRUE(reader.Open(file.c_str()));
        EXPECT_EQ(orphan.SendFile(reader, "n.bin", &m_askFlag, kTag), UPRES_FAILED);
    }
    // Refusals of this kind are silent: nothing on the wire and no note to the panel.
    EXPECT_TRUE(server.Packets().empty());
    EXPECT_TRUE(m_panel.Notes().empty());
}

TEST_F(UploadClientTest, ConnectFailsWhenNothingListens) {
    int port;
    {
        // Gives a port number that was in use a moment ago. The scope must end before the client
        // tries it, or the connection would succeed.
        FakeServer probe(FakeServer::Accepting);
        port = probe.Port();
    }  // closed again: nothing listens on that port now
    CUploadClient client(m_panel.hwnd(), &m_cancel);
    EXPECT_FALSE(client.Connect("127.0.0.1", port));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.Connect(nullptr, port));
}

namespace {

std::vector<int> CommandsOf(const std::vector<std::string>& packets, std::size_t from, std::size_t to) {
    std::vector<int> commands;
    for (std::size_t i = from; i < to && i < packets.size(); ++i) commands.push_back(CommandOf(packets[i]));
    return commands;
}

int ServerStatusNotes(const std::vector<Note>& notes, LPARAM value) {
    int n = 0;
    for (const Note& note : notes) n += note.code == UPN_SERVERSTATUS && note.value == value;
    return n;
}

}  // namespace

// The end reply may take the end-reply wait under the progress rule; under the fixed rule it
// has 2000 ms. A reply that does not come in time leaves the file in doubt.
TEST_F(UploadClientTest, EndReplyWaitFollowsTheRule) {
    struct Case {
        const char* name;
        NetTimeouts rule;
        int result;
    };
    const Case cases[] = {
        {"fixed", NetTimeouts{0, 0}, UPRES_IN_DOUBT},
        {"progress, end wait 6 s", NetTimeouts{1000, 6000}, UPRES_DONE},
        {"progress, end wait 1.5 s", NetTimeouts{1000, 1500}, UPRES_IN_DOUBT},
    };
    std::string file = m_dir.Write("slow.bin", PatternBytes(1000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server makes the file durable for 3 s before it answers the end.
        FakeServer server([](const std::string& packet) {
            if (CommandOf(packet) == zelkor::UPCMD_END) ::Sleep(3000);
            return FakeServer::Accepting(packet);
        });
        auto client = Connect(server, c.rule);
        EXPECT_EQ(Send(*client, file, "slow.bin"), c.result);
        EXPECT_EQ(client->IsConnected(), c.result == UPRES_DONE);
        if (c.result != UPRES_DONE) {
            EXPECT_EQ(client->GetFailure().nReason, UPFAIL_TIMEOUT);
        }
        client.reset();
        EXPECT_EQ(CommandsOf(server.Packets(), 0, 99), (std::vector<int>{1, 3, 4}));
    }
}

// A silent server under a long progress limit: a stop from the page cuts the wait short one
// second into the silence. The file ends as stopped, with no server status 0.
TEST_F(UploadClientTest, StopCutsASilentWaitShort) {
    std::string file = m_dir.Write("s.bin", PatternBytes(10));
    FakeServer server([](const std::string&) { return std::string(); });
    auto client = Connect(server, NetTimeouts{20000, 20000});
    std::thread stopper([this] {
        ::Sleep(300);
        m_cancel.Set();
    });
    const DWORD started = ::GetTickCount();
    EXPECT_EQ(Send(*client, file, "s.bin"), UPRES_INTERRUPTED);
    const DWORD elapsed = ::GetTickCount() - started;
    stopper.join();
    EXPECT_GE(elapsed, CTcpSocket::kStopGraceMs - 100);
    EXPECT_LT(elapsed, 10000u);
    EXPECT_EQ(client->GetFailure().nReason, UPFAIL_STOPPED);
    EXPECT_FALSE(client->IsConnected());
    EXPECT_EQ(ServerStatusNotes(m_panel.Notes(), 0), 0);
}

// A file whose end reply never came, settled over a new connection by the server's answer to
// a new announce: there now and not before (stored: a skip announce, DONE); not there (sent
// again, DONE).
TEST_F(UploadClientTest, FileInDoubtIsSettledOverANewConnection) {
    struct Case {
        const char* name;
        std::int32_t secondStatus;
        int result;
        std::vector<int> secondCommands;
        std::vector<std::int32_t> secondModes;
    };
    const Case cases[] = {
        {"stored", zelkor::UPSTAT_EXISTS, UPRES_DONE, {1, 1}, {0, 2}},
        {"not stored", zelkor::UPSTAT_OK, UPRES_DONE, {1, 3, 4}, {0}},
    };
    std::string file = m_dir.Write("d.bin", PatternBytes(1000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int connection = 0;
        FakeServer server(
            [&](const std::string& packet) {
                const std::int32_t command = CommandOf(packet);
                if (command == zelkor::UPCMD_ANNOUNCE && I32At(packet, 298) == 0) {
                    const bool first = connection++ == 0;
                    return MakeReply(2, first ? 0 : c.secondStatus);
                }
                if (command == zelkor::UPCMD_END && connection == 1) return std::string();  // the reply is lost
                return FakeServer::Accepting(packet);
            },
            2);
        auto client = Connect(server, NetTimeouts{1000, 1000});
        ASSERT_EQ(Send(*client, file, "d.bin"), UPRES_IN_DOUBT);
        EXPECT_FALSE(client->IsConnected());
        ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));
        {
            CFileBlockReader reader;
            ASSERT_TRUE(reader.Open(file.c_str()));
            EXPECT_EQ(client->SettleInDoubt(reader, "d.bin", &m_askFlag, kTag), c.result);
        }
        EXPECT_EQ(client->GetFailure().nReason, UPFAIL_NONE);
        client.reset();
        const std::vector<std::string> packets = server.Packets();
        const std::size_t second = server.PacketsBefore(1);
        EXPECT_EQ(CommandsOf(packets, 0, second), (std::vector<int>{1, 3, 4}));
        EXPECT_EQ(CommandsOf(packets, second, packets.size()), c.secondCommands);
        std::vector<std::int32_t> modes;
        for (std::size_t i = second; i < packets.size(); ++i)
            if (CommandOf(packets[i]) == zelkor::UPCMD_ANNOUNCE) modes.push_back(I32At(packets[i], 298));
        EXPECT_EQ(modes, c.secondModes);
    }
}

// A stop while the server stores the file: the end reply's wait gives up only 4 s into the
// silence, and the file is in doubt (stopped: no server status 0).
TEST_F(UploadClientTest, StopCutsTheEndReplyWaitAfterItsGrace) {
    std::string file = m_dir.Write("e.bin", PatternBytes(100));
    FakeServer server([](const std::string& packet) {
        if (CommandOf(packet) == zelkor::UPCMD_END) ::Sleep(8000);
        return FakeServer::Accepting(packet);
    });
    auto client = Connect(server, NetTimeouts{20000, 20000});
    std::thread stopper([this] {
        ::Sleep(300);  // the one block and the end are sent by then
        m_cancel.Set();
    });
    const DWORD started = ::GetTickCount();
    EXPECT_EQ(Send(*client, file, "e.bin"), UPRES_IN_DOUBT);
    const DWORD elapsed = ::GetTickCount() - started;
    stopper.join();
    EXPECT_GE(elapsed, CTcpSocket::kAnswerStopGraceMs - 100);
    EXPECT_LT(elapsed, 7500u);
    EXPECT_EQ(client->GetFailure().nReason, UPFAIL_STOPPED);
    EXPECT_EQ(ServerStatusNotes(m_panel.Notes(), 0), 0);
    client.reset();
    EXPECT_EQ(CommandsOf(server.Packets(), 0, 99), (std::vector<int>{1, 3, 4}));
}
