/*
 * Drives a running server with scripted clients and checks both the reply headers and what ends up
 * on disk. An upload goes announce, reply, numbered blocks, end, reply; blocks get no reply of
 * their own, so faults in them show only in the reply to the end packet. A name that exists gets
 * UPSTAT_EXISTS, and the client then replaces by sending blocks at once, or announces again with a
 * copy or skip mode. Two kinds of fault are kept apart: some get a status and leave the connection
 * usable, while malformed packets and wrong access codes end it. Tests needing special options
 * start the server before they connect.
 */
#include "tests/server/ServerFixture.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace zelkor;
using namespace zelkor::test;

using Exchange = ServerFixture;

namespace {

// Uses EXPECT, so a wrong reply is recorded and the calling test goes on to its later steps.
void ExpectReply(const CReply& reply, std::int32_t command, std::int32_t status) {
    EXPECT_EQ(reply.nReceived, UPLOAD_HEADER_SIZE) << "one whole header in one receive";
    EXPECT_EQ(reply.Command(), command);
    EXPECT_EQ(reply.Status(), status);
}

// Sets access and modification time alike, with zero nanoseconds, so the whole second can be
// compared exactly later. ASSERT returns only from this helper, not from the test that calls it.
void SetModified(const std::string& path, time_t when) {
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST_F(Exchange, StoresFilesOfEverySizeByteForByteOnOneConnection) {
    CTestClient client;
    Connect(client);
    // The sizes sit around the 65536-byte block: no data at all, one byte under, exactly one
    // block, one byte over (a second block of 1 byte), and three full blocks with 5 bytes left for
    // a fourth.
    const std::size_t sizes[] = {0, 1, 65535, 65536, 65537, 3 * 65536 + 5};
    // Long names first: the later, shorter names leave leftovers behind their NUL.
    for (std::size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        // The names shrink from 45 characters for i = 0 to 20 for i = 5. The count is unsigned: i
        // = 8 gives 40 - 40 = 0, and a tenth size (i = 9) would wrap to a huge length, so change
        // the formula before adding that many.
        std::string name = std::string(40 - i * 5, 'n') + std::to_string(i) + ".bin";
        std::string content = Pattern(sizes[i], static_cast<unsigned>(i));
        ExpectReply(client.Upload("/courses/2026", name, content), UPCMD_END_ACK, UPSTAT_OK);
        EXPECT_EQ(Stored("courses/2026/" + name), content) << sizes[i];
    }
    EXPECT_TRUE(NoTemporaryLeft());
}

TEST_F(Exchange, AnnounceReplyBytesAtTheOffsetsTheClientReads) {
    CTestClient client;
    Connect(client);
    client.SetFile("/", "new.txt", 10);
    ASSERT_TRUE(client.SendAnnounce());
    CReply fresh = client.Receive();
    ExpectReply(fresh, UPCMD_ANNOUNCE_ACK, UPSTAT_OK);
    // Offset 10 is the low byte of the reply's command and offset 34 that of its status. Raw bytes
    // are compared because accessors that shared a wrong layout with the server would still agree
    // with it.
    EXPECT_EQ(fresh.raw[10], 2);
    EXPECT_EQ(fresh.raw[34], 0);

    WriteFile(m_sandbox.Root() + "/old.txt", std::string(1234, 'o'));
    SetModified(m_sandbox.Root() + "/old.txt", 1700000000);
    // A separate connection, since the first still has new.txt announced and unfinished.
    CTestClient second;
    Connect(second);
    // A lone backslash must name the root just as "/" does, or old.txt would not be found.
    second.SetFile("\\", "old.txt", 10);
    ASSERT_TRUE(second.SendAnnounce());
    CReply exists = second.Receive();
    ExpectReply(exists, UPCMD_ANNOUNCE_ACK, UPSTAT_EXISTS);
    // The command is four bytes, lowest first, so 2 is sent as 2, 0, 0, 0.
    const unsigned char expected[] = {2, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(exists.raw + 10, expected, 4));
    EXPECT_EQ(exists.raw[34], 4);
    EXPECT_EQ(exists.Modified(), 1700000000);  // offset 38
    // The size told is that of the file on disk, not the 10 bytes just announced.
    EXPECT_EQ(exists.Size(), 1234);            // offset 42
    // 1234 is 0x04D2, so the lowest byte D2 comes first, then 04.
    const unsigned char sizeBytes[] = {0xD2, 0x04, 0, 0};
    EXPECT_EQ(0, std::memcmp(exists.raw + 42, sizeBytes, 4));
}

TEST_F(Exchange, ReplaceSendsBlocksRightAfterStatus4AndOverwrites) {
    WriteFile(m_sandbox.Root() + "/a.txt", "old content that is longer");
    CTestClient client;
    Connect(client);
    // 70000 bytes need two blocks, 65536 and 4464, so the replacement covers more than a single
    // block.
    const std::string content = Pattern(70000, 3);
    client.SetFile("/", "a.txt", static_cast<std::int32_t>(content.size()));
    ASSERT_TRUE(client.SendAnnounce());
    ExpectReply(client.Receive(), UPCMD_ANNOUNCE_ACK, UPSTAT_EXISTS);
    // No second announce: blocks sent straight after UPSTAT_EXISTS are themselves the choice to
    // replace.
    ASSERT_TRUE(client.SendBlocks(content));
    ASSERT_TRUE(client.SendEnd());
    ExpectReply(client.Receive(), UPCMD_END_ACK, UPSTAT_OK);
    EXPECT_EQ(Stored("a.txt"), content);
}

// The number goes before the extension, or at the end if there is none. The leading dot of
// ".profile" does not start an extension, so the result is ".profile (1)" and not " (1).profile".
TEST_F(Exchange, CopyModeStoresBesideTheExistingFileUnderANumberedName) {
    struct Case {
        const char* name;
        const char* first;
        const char* second;
    } cases[] = {{"notes.txt", "notes (1).txt", "notes (2).txt"}, {"README", "README (1)", "README (2)"},
                 {".profile", ".profile (1)", ".profile (2)"}};
    for (const Case& c : cases) {
        WriteFile(m_sandbox.Root() + "/" + c.name, "original");
        CTestClient client;
        Connect(client);
        // The same name is sent twice on one connection. The second time " (1)" is taken as well,
        // so the server has to go on to " (2)".
        for (const char* expected : {c.first, c.second}) {
            // The expected name is part of the content, so the two copies differ and a copy stored
            // under the other's number is noticed.
            const std::string content = Pattern(100, 9) + expected;
            client.SetFile("/", c.name, static_cast<std::int32_t>(content.size()));
            ASSERT_TRUE(client.SendAnnounce());
            ExpectReply(client.Receive(), UPCMD_ANNOUNCE_ACK, UPSTAT_EXISTS);
            // The copy mode is only valid as the answer to UPSTAT_EXISTS; without that reply
            // before it, the server answers SRVSTAT_PROTOCOL.
            ASSERT_TRUE(client.SendAnnounce(UPMODE_COPY));
            ExpectReply(client.Receive(), UPCMD_ANNOUNCE_ACK, UPSTAT_OK);
            ASSERT_TRUE(client.SendBlocks(content));
            ASSERT_TRUE(client.SendEnd());
            ExpectReply(client.Receive(), UPCMD_END_ACK, UPSTAT_OK);
            EXPECT_EQ(Stored(expected), content);
        }
        EXPECT_EQ(Stored(c.name), "original");
    }
}

TEST_F(Exchange, SkipModeLeavesTheExistingFileAndTheConnectionGoesOn) {
    WriteFile(m_sandbox.Root() + "/keep.txt", "original");
    CTestClient client;
    Connect(client);
    client.SetFile("/", "keep.txt", 5);
    ASSERT_TRUE(client.SendAnnounce());
    ExpectReply(client.Receive(), UPCMD_ANNOUNCE_ACK, UPSTAT_EXISTS);
    // Skipping finishes this file: no blocks and no end packet follow, and the next packet on the
    // connection is a fresh announce.
    ASSERT_TRUE(client.SendAnnounce(UPMODE_SKIP));
    ExpectReply(client.Receive(), UPCMD_ANNOUNCE_ACK, UPSTAT_OK);
    ExpectReply(client.Upload("/", "next.txt", "next"), UPCMD_END_ACK, UPSTAT_OK);
    EXPECT_EQ(Stored("keep.txt"), "original");
    EXPECT_EQ(Stored("next.txt"), "next");
}

TEST_F(Exchange, CancelDiscardsThePartialFile) {
    // Cancels once straight after the announce and once with two of the five announced blocks
    // already sent.
    for (int blocks : {0, 2}) {
        CTestClient client;
        Connect(client);
        const std::string content = Pattern(5 * 65536, 1);
        client.SetFile("/up", "part.bin", static_cast<std::int32_t>(content.size()));
        ASSERT_TRUE(client.SendAnnounce());
        ExpectReply(client.Receive(), UPCMD_ANNOUNCE_ACK, UPSTAT_OK);
        for (int n = 0; n < blocks; ++n)
            ASSERT_TRUE(client.SendBlock(static_cast<std::uint32_t>(n), content.data() + n * 65536, 65536));
        ASSERT_TRUE(client.SendCancel());
        ExpectReply(client.Receive(), UPCMD_CANCEL_ACK, UPSTAT_OK);
        EXPECT_FALSE(Exists("up/part.bin"));
        EXPECT_TRUE(NoTemporaryLeft());
    }
}

TEST_F(Exchange, WrongAccessCodeGetsStatus1AndEndsTheConnection) {
    enum Where { ANNOUNCE, END, CANCEL };
    int source = 10;  // each case from its own address, so none of them backs off
    // Three packet types with three wrong codes each make nine cases, with source running from 10
    // to 18.
    for (Where where : {ANNOUNCE, END, CANCEL}) {
        for (const char* code : {"000000", "", "7305140"}) {
            const std::string from = "127.0.0." + std::to_string(source++);
            CTestClient client;
            ASSERT_TRUE(client.Connect(m_server->Port(), from.c_str()));
            client.SetFile("/", "secret.txt", 4);
            // Only the announce case starts with the wrong code. The others announce and send
            // their block with the right one and change it just before the last packet, which
            // shows that the code is checked again there.
            if (where == ANNOUNCE) client.SetAccessCode(code);
            ASSERT_TRUE(client.SendAnnounce());
            CReply announce = client.Receive();
            if (where != ANNOUNCE) {
                ExpectReply(announce, UPCMD_ANNOUNCE_ACK, UPSTAT_OK);
                ASSERT_TRUE(client.SendBlock(0, "data", 4));
                client.SetAccessCode(code);
                ASSERT_TRUE(where == END ? client.SendEnd() : client.SendCancel());
            }
            // A refused announce has its only reply already in hand; a second Receive would find
            // none. For end and cancel the refusal is the next reply, and it carries the
            // acknowledge command of the packet refused.
            CReply refused = where == ANNOUNCE ? announce : client.Receive();
            const std::int32_t command = where == ANNOUNCE ? UPCMD_ANNOUNCE_ACK : where == END ? UPCMD_END_ACK : UPCMD_CANCEL_ACK;
            ExpectReply(refused, command, SRVSTAT_ACCESS_DENIED);
            EXPECT_TRUE(client.WaitClosed(3000)) << from;
        }
    }
    // In the end cases all 4 announced bytes had arrived before the refusal, and still nothing may
    // be stored.
    EXPECT_FALSE(Exists("secret.txt"));
    EXPECT_TRUE(NoTemporaryLeft());
}

TEST_F(Exchange, HostileNamesAreRefusedAndNothingIsCreatedOutsideTheRoot) {
    // The link lies inside the root but points to the folder that holds the root, so a server that
    // followed it would write outside while the path looked harmless.
    ASSERT_EQ(::symlink(m_sandbox.Dir().c_str(), (m_sandbox.Root() + "/link").c_str()), 0);
    struct Case {
        std::string path, name;
    } cases[] = {
        {"/", "..\\escaped.txt"},      {"/", "..\\..\\escaped.txt"}, {"/a/../..", "escaped.txt"},
        {"..", "escaped.txt"},         {"/", "/tmp/escaped.txt"},    {"\\\\host\\share", "escaped.txt"},
        {"C:\\temp", "escaped.txt"},   {"/", "C:escaped.txt"},       {"/", "a\\\\b"},
        {"/", "new\nline"},            {"/", "\x81\x20"},            {"/", ""},
        {"/link", "escaped.txt"},      {"/", "link\\escaped.txt"},   {"/", "link"},
        {"/", ".zelkor-tmp-1"},
    };
    // The command is checked along with the status: the refusal must answer the announce, before
    // any data is taken.
    for (const Case& c : cases) {
        CTestClient client;
        Connect(client);
        CReply reply = client.Upload(c.path, c.name, "payload");
        EXPECT_EQ(reply.Command(), UPCMD_ANNOUNCE_ACK) << c.path << " | " << c.name;
        EXPECT_EQ(reply.Status(), SRVSTAT_BAD_NAME) << c.path << " | " << c.name;
    }
    // Fields that hold no NUL are refused, not read past.
    CTestClient client;
    Connect(client);
    // A good announce comes first so that the rest of the header is valid and the overwritten
    // field is the only thing wrong. SetFile below also restores the field that the step before
    // had filled.
    client.SetFile("/", "x", 1);
    ASSERT_TRUE(client.SendAnnounce());
    ExpectReply(client.Receive(), UPCMD_ANNOUNCE_ACK, UPSTAT_OK);
    // Fills the field to its last byte, leaving no room for a NUL, and goes out through SendRaw so
    // that the header is sent as it stands.
    std::memset(client.Header().szFileName, 'a', UPLOAD_FILE_NAME_LEN);
    ASSERT_TRUE(client.SendRaw(&client.Header(), UPLOAD_HEADER_SIZE));
    EXPECT_EQ(client.Receive().Status(), SRVSTAT_BAD_NAME);
    client.SetFile("/", "x", 1);
    ASSERT_TRUE(client.SendAnnounce());
    ExpectReply(client.Receive(), UPCMD_ANNOUNCE_ACK, UPSTAT_OK);
    std::memset(client.Header().szServerPath, 'p', UPLOAD_SERVER_PATH_LEN);
    ASSERT_TRUE(client.SendRaw(&client.Header(), UPLOAD_HEADER_SIZE));
    EXPECT_EQ(client.Receive().Status(), SRVSTAT_BAD_NAME);
    client.SetFile("/", "x", 1);
    ASSERT_TRUE(client.SendAnnounce());
    ExpectReply(client.Receive(), UPCMD_ANNOUNCE_ACK, UPSTAT_OK);
    // The right code followed by nines fills the whole field, so a comparison that stopped at the
    // length of the right code would accept it. The joined literal must be at least
    // UPLOAD_ACCESS_CODE_LEN bytes long, or memcpy reads past its end.
    std::memcpy(client.Header().szAccessCode, ZELKOR_TEST_ACCESS_CODE "99999999999999999999", UPLOAD_ACCESS_CODE_LEN);
    ASSERT_TRUE(client.SendRaw(&client.Header(), UPLOAD_HEADER_SIZE));
    EXPECT_EQ(client.Receive().Status(), SRVSTAT_ACCESS_DENIED);

    // The listing starts one level above the root, so a file that escaped would show up in it. The
    // exact comparison also proves that the refused names left no folders behind.
    EXPECT_EQ(m_sandbox.List(), (std::vector<std::string>{"root", "root/link"}));
}

TEST_F(Exchange, ChineseNamesAreStoredAsUtf8) {
    CTestClient client;
    Connect(client);
    // "/<courseware>/2026" and "<chapter one>\<handout>.txt" in code page 936.
    const std::string path = "/\xBF\xCE\xBC\xFE/2026", name = "\xB5\xDA\xD2\xBB\xD5\xC2\\\xBD\xB2\xD2\xE5.txt";
    // The backslash inside the name separates a folder too, so the file lands three levels deep:
    // two from the path, one from the name.
    ExpectReply(client.Upload(path, name, "text"), UPCMD_END_ACK, UPSTAT_OK);
    EXPECT_EQ(Stored("\xE8\xAF\xBE\xE4\xBB\xB6/2026/\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0/\xE8\xAE\xB2\xE4\xB9\x89.txt"),
              "text");
    // The existing file is found again under the same code page 936 name.
    client.SetFile(path, name, 4);
    ASSERT_TRUE(client.SendAnnounce());
    ExpectReply(client.Receive(), UPCMD_ANNOUNCE_ACK, UPSTAT_EXISTS);
}

TEST_F(Exchange, NamesInTheUserDefinedAreasAreStoredAsWindowsDecodesThem) {
    // Code page 936 as Windows has it maps its user-defined areas to private-use characters.
    struct Case {
        const char* name;
        // The same character in UTF-8. U+E4C5 is 1110 010011 000101 in bits, which gives EE, 80 +
        // 13 = 93 and 80 + 05 = 85 in hex.
        const char* stored;
    } cases[] = {
        {"\xAA\xA1.txt", "\xEE\x80\x80.txt"},  // U+E000
        {"\xA6\xD9.txt", "\xEE\x9E\x8D.txt"},  // U+E78D
        {"\xA3\xA0.txt", "\xEE\x97\xA5.txt"},  // U+E5E5
        {"\xFE\xFE.txt", "\xEE\x93\x85.txt"},  // U+E4C5
        {"\x80.txt", "\xE2\x82\xAC.txt"},       // the euro sign, one byte
    };
    CTestClient client;
    Connect(client);
    for (const Case& c : cases) {
        // The name's own bytes serve as content, so a file stored under another case's name would
        // not match.
        ExpectReply(client.Upload("/", c.name, c.name), UPCMD_END_ACK, UPSTAT_OK);
        EXPECT_EQ(Stored(c.stored), c.name);
    }
    // Three ways to be invalid: a byte that starts no character, a first byte with a second byte
    // that cannot follow it, and a first byte with nothing after it.
    for (const char* invalid : {"\xFF.txt", "\xAA\x7F.txt", "a\x81"})
        ExpectReply(client.Upload("/", invalid, "x"), UPCMD_ANNOUNCE_ACK, SRVSTAT_BAD_NAME);
}

TEST_F(Exchange, ACutConnectionLeavesNeitherTheFileNorATemporary) {
    CTestClient client;
    Connect(client);
    const std::string content = Pattern(4 * 65536, 2);
    // Four blocks are announced but only two whole ones arrive, so the file is incomplete when the
    // connection goes.
    client.SetFile("/cut", "cut.bin", static_cast<std::int32_t>(content.size()));
    ASSERT_TRUE(client.SendAnnounce());
    ExpectReply(client.Receive(), UPCMD_ANNOUNCE_ACK, UPSTAT_OK);
    ASSERT_TRUE(client.SendBlock(0, content.data(), 65536));
    ASSERT_TRUE(client.SendBlock(1, content.data() + 65536, 65536));
    ASSERT_TRUE(client.SendRaw(content.data(), 1000));  // header of the next block, cut short
    client.Close();
    EXPECT_TRUE(NoTemporaryLeft());
    EXPECT_FALSE(Exists("cut/cut.bin"));
}

TEST_F(Exchange, BadDataFailsTheFileAtItsEndAndTheConnectionGoesOn) {
    const std::string content = Pattern(3 * 65536, 4);
    struct Case {
        const char* what;
        // "short" sends 131072 of 196608 announced bytes; "over-long" sends 196608 where 131072
        // were announced.
        std::int32_t announcedSize;
        std::vector<std::uint32_t> blocks;  // block numbers sent, each of the announced data
        const char* blockName;
    } cases[] = {
        {"out of order", 3 * 65536, {0, 2, 1}, "bad.bin"},
        {"repeated", 3 * 65536, {0, 0, 1}, "bad.bin"},
        {"short", 3 * 65536, {0, 1}, "bad.bin"},
        {"over-long", 2 * 65536, {0, 1, 2}, "bad.bin"},
        {"another file's blocks", 3 * 65536, {0, 1, 2}, "other.bin"},
    };
    CTestClient client;
    Connect(client);
    for (const Case& c : cases) {
        client.SetFile("/", "bad.bin", c.announcedSize);
        ASSERT_TRUE(client.SendAnnounce());
        ExpectReply(client.Receive(), UPCMD_ANNOUNCE_ACK, UPSTAT_OK);
        // Blocks carry the file name in their header. In the last case they say other.bin while
        // bad.bin was announced, although their numbers and sizes are right.
        client.SetFile("/", c.blockName, c.announcedSize);
        for (std::uint32_t n : c.blocks) ASSERT_TRUE(client.SendBlock(n, content.data() + n * 65536, 65536));
        // Puts the announced name back so that the end packet is correct and only the blocks can
        // be the cause of the failure.
        client.SetFile("/", "bad.bin", c.announcedSize);
        ASSERT_TRUE(client.SendEnd());
        ExpectReply(client.Receive(), UPCMD_END_ACK, SRVSTAT_BAD_DATA);
        EXPECT_FALSE(Exists("bad.bin")) << c.what;
        EXPECT_TRUE(NoTemporaryLeft()) << c.what;
    }
    // Same connection as the five failures, so none of them may leave state that spoils a later
    // file.
    ExpectReply(client.Upload("/", "good.bin", content), UPCMD_END_ACK, UPSTAT_OK);
    EXPECT_EQ(Stored("good.bin"), content);
}

TEST_F(Exchange, PacketsOutOfPlaceGetAProtocolStatus) {
    CTestClient client;
    Connect(client);
    client.SetFile("/", "x.txt", 4);
    client.Header().byMagic = UPLOAD_MAGIC;  // written by a first announce otherwise
    client.Header().byVersion = UPLOAD_VERSION;
    ASSERT_TRUE(client.SendEnd());
    // The packet is well formed and merely comes at the wrong time, so it gets a status and the
    // connection stays open for the steps below.
    ExpectReply(client.Receive(), UPCMD_END_ACK, SRVSTAT_PROTOCOL);
    ASSERT_TRUE(client.SendAnnounce(UPMODE_COPY));  // no "exists" to answer
    ExpectReply(client.Receive(), UPCMD_ANNOUNCE_ACK, SRVSTAT_PROTOCOL);
    ASSERT_TRUE(client.SendAnnounce(7));
    ExpectReply(client.Receive(), UPCMD_ANNOUNCE_ACK, SRVSTAT_PROTOCOL);
    ASSERT_TRUE(client.SendCancel());  // nothing in progress: taken all the same
    ExpectReply(client.Receive(), UPCMD_CANCEL_ACK, UPSTAT_OK);
    ExpectReply(client.Upload("/", "x.txt", "done"), UPCMD_END_ACK, UPSTAT_OK);
}

TEST_F(Exchange, ANewAnnounceMidFileDiscardsThePartialFile) {
    CTestClient client;
    Connect(client);
    client.SetFile("/", "first.bin", 3 * 65536);
    ASSERT_TRUE(client.SendAnnounce());
    ExpectReply(client.Receive(), UPCMD_ANNOUNCE_ACK, UPSTAT_OK);
    const std::string content = Pattern(65536, 5);
    ASSERT_TRUE(client.SendBlock(0, content.data(), 65536));
    // This announce arrives after one of the three blocks of first.bin. The server must drop that
    // partial file and not take the new blocks as its continuation.
    ExpectReply(client.Upload("/", "second.bin", content), UPCMD_END_ACK, UPSTAT_OK);
    EXPECT_FALSE(Exists("first.bin"));
    EXPECT_EQ(Stored("second.bin"), content);
    EXPECT_TRUE(NoTemporaryLeft());
}

TEST_F(Exchange, MalformedPacketsCloseOnlyTheirOwnConnection) {
    // The bystander stays halfway through its file while the bad connections come and go: block 0
    // is sent before them, block 1 after.
    CTestClient bystander;
    Connect(bystander);
    bystander.SetFile("/", "steady.bin", 2 * 65536);
    ASSERT_TRUE(bystander.SendAnnounce());
    ExpectReply(bystander.Receive(), UPCMD_ANNOUNCE_ACK, UPSTAT_OK);
    const std::string content = Pattern(2 * 65536, 6);
    ASSERT_TRUE(bystander.SendBlock(0, content.data(), 65536));

    // Brings a connection to the point where blocks are expected, so that a block case fails for
    // its lengths and not for a missing announce.
    auto announce = [](CTestClient& c) {
        c.SetFile("/", "m.bin", 10);
        c.SendAnnounce();
        c.Receive();
    };
    struct Case {
        const char* what;
        bool announceFirst;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*bend)(UploadHeader&);
        // Bytes really sent, whatever the header claims. nLength leaves out the first 10 bytes: a
        // bare header of 562 has nLength 552, and a block of 4 bytes has 556 and is 566 long.
        // "length too big" claims 552 + 65537, one more than a full block allows, but sends just
        // the header, so the server has to judge by that alone.
        std::size_t size;
    } cases[] = {
        {"magic", false, [](UploadHeader& h) { h.byMagic = 0x98; }, 562},
        {"version", false, [](UploadHeader& h) { h.byVersion = 2; }, 562},
        {"length too small", false, [](UploadHeader& h) { h.nLength = 10; }, 562},
        {"length negative", false, [](UploadHeader& h) { h.nLength = -1; }, 562},
        {"length too big", false, [](UploadHeader& h) { h.nLength = 552 + 65537; }, 562},
        {"unknown command", false, [](UploadHeader& h) { h.nCommand = 99; }, 562},
        {"reply code", false, [](UploadHeader& h) { h.nCommand = UPCMD_END_ACK; }, 562},
        {"block length 0", true, [](UploadHeader& h) { h.nCommand = 3; h.uBlockLen = 0; h.nLength = 552; }, 562},
        {"block length 65537", true,
         [](UploadHeader& h) { h.nCommand = 3; h.uBlockLen = 65537; h.nLength = 552 + 65537; }, 562},
        {"block length against nLength", true,
         [](UploadHeader& h) { h.nCommand = 3; h.uBlockLen = 5; h.nLength = 552 + 6; }, 568},
        {"block without announce", false,
         [](UploadHeader& h) { h.nCommand = 3; h.uBlockLen = 4; h.nLength = 556; h.uBlockNo = 0; }, 566},
    };
    for (const Case& c : cases) {
        CTestClient client;
        Connect(client);
        client.SetFile("/", "m.bin", 10);
        // The other branch announces and then cancels: the client's header has been filled in by
        // real packets, yet no file is in progress, as "block without announce" needs.
        if (c.announceFirst) announce(client);
        else client.SendAnnounce(), client.Receive(), client.SendCancel(), client.Receive();
        // Zeroed and larger than what is sent; bytes after the header serve as block data. The
        // vector must not be resized while h refers into it.
        std::vector<unsigned char> packet(c.size + 65537, 0);
        UploadHeader& h = *reinterpret_cast<UploadHeader*>(packet.data());
        std::memcpy(&h, &client.Header(), sizeof h);
        c.bend(h);
        client.SendRaw(packet.data(), c.size);
        // The close is the whole answer expected here; no reply is read.
        EXPECT_TRUE(client.WaitClosed(3000)) << c.what;
    }
    // Finishing this file with the right content shows that the bad connections disturbed neither
    // the server nor another client's session.
    ASSERT_TRUE(bystander.SendBlock(1, content.data() + 65536, 65536));
    ASSERT_TRUE(bystander.SendEnd());
    ExpectReply(bystander.Receive(), UPCMD_END_ACK, UPSTAT_OK);
    EXPECT_EQ(Stored("steady.bin"), content);
    EXPECT_FALSE(Exists("m.bin"));
    EXPECT_TRUE(NoTemporaryLeft());
}

TEST_F(Exchange, SizeAboveTheLimitIsRefused) {
    CServerOptions options;
    options.maxFileSize = 1000;
    StartServer(options);
    CTestClient client;
    Connect(client);
    // One byte over the limit is refused on the announced size alone, hence the announce reply;
    // exactly 1000 bytes are accepted below.
    ExpectReply(client.Upload("/", "big.bin", std::string(1001, 'b')), UPCMD_ANNOUNCE_ACK, SRVSTAT_TOO_LARGE);
    // The announced size is signed. A plain "greater than 1000" test would let -5 through, so
    // negatives need their own refusal.
    client.SetFile("/", "negative.bin", -5);
    ASSERT_TRUE(client.SendAnnounce());
    ExpectReply(client.Receive(), UPCMD_ANNOUNCE_ACK, SRVSTAT_TOO_LARGE);
    ExpectReply(client.Upload("/", "small.bin", std::string(1000, 's')), UPCMD_END_ACK, UPSTAT_OK);
    EXPECT_FALSE(Exists("big.bin"));
}

TEST_F(Exchange, SilentClientIsClosedAfterTheIdleTimeOutWhileOthersAreServed) {
    CServerOptions options;
    options.idleTimeoutSeconds = 1;
    StartServer(options);
    CTestClient silent;
    Connect(silent);
    // Falls silent with 100 bytes announced and none sent, so the time-out must also apply in the
    // middle of a file and clean up after it.
    silent.SetFile("/", "slow.bin", 100);
    ASSERT_TRUE(silent.SendAnnounce());
    ExpectReply(silent.Receive(), UPCMD_ANNOUNCE_ACK, UPSTAT_OK);
    CTestClient busy;
    Connect(busy);
    ExpectReply(busy.Upload("/", "quick.bin", "quick"), UPCMD_END_ACK, UPSTAT_OK);
    EXPECT_TRUE(silent.WaitClosed(4000));
    EXPECT_FALSE(Exists("slow.bin"));
    EXPECT_TRUE(NoTemporaryLeft());
}

TEST_F(Exchange, ClientsAboveTheCapAreClosed) {
    CServerOptions options;
    options.maxClients = 1;
    StartServer(options);
    CTestClient first, second;
    Connect(first);
    // A completed upload proves that the server has taken the first client in, so the second is
    // certain to be the one above the cap.
    ExpectReply(first.Upload("/", "one.txt", "1"), UPCMD_END_ACK, UPSTAT_OK);
    // Connecting still works, because the system completes the handshake before the server
    // decides; the close comes afterwards.
    Connect(second);
    EXPECT_TRUE(second.WaitClosed(3000));
    ExpectReply(first.Upload("/", "two.txt", "2"), UPCMD_END_ACK, UPSTAT_OK);
}

TEST_F(Exchange, ManyClientsAtOnceSameAndDifferentNames) {
    constexpr int kClients = 8, kFiles = 3;
    std::vector<std::string> shared;
    // Each content has its own length, 200000 to 207000 bytes, and its own seed, so pieces of two
    // clients' files put together would not pass for one of them.
    for (int i = 0; i < kClients; ++i) shared.push_back(Pattern(200000 + i * 1000, 100 + i));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < kClients; ++i) {
        // i is captured by value because the loop changes it while threads run. The rest is shared
        // by reference: failures is atomic, shared is only read, and all of it outlives the
        // threads because they are joined below.
        threads.emplace_back([&, i] {
            CTestClient client;
            if (!client.Connect(m_server->Port())) { ++failures; return; }
            for (int f = 0; f < kFiles; ++f) {
                // Length and seed follow from i and f, so the check after the join can rebuild the
                // content: client 2, file 1 is 150007 bytes with seed 21.
                std::string own = Pattern(150000 + f * 7, i * 10 + f);
                CReply a = client.Upload("/own", "c" + std::to_string(i) + "-" + std::to_string(f) + ".bin", own);
                CReply b = client.Upload("/shared", "same.bin", shared[i]);
                if (a.Status() != 0 || a.Command() != UPCMD_END_ACK || b.Status() != 0 || b.Command() != UPCMD_END_ACK)
                    ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < kClients; ++i)
        for (int f = 0; f < kFiles; ++f)
            EXPECT_EQ(Stored("own/c" + std::to_string(i) + "-" + std::to_string(f) + ".bin"),
                      Pattern(150000 + f * 7, i * 10 + f));
    // Which client finishes last is a matter of timing, so any one of the eight contents is right
    // as long as it is whole.
    const std::string winner = Stored("shared/same.bin");
    EXPECT_NE(std::find(shared.begin(), shared.end(), winner), shared.end()) << "a mixed file";
    EXPECT_TRUE(NoTemporaryLeft());
}

TEST_F(Exchange, TemporariesOfAnEarlierRunAreRemovedAtStart) {
    // The leftovers have to be laid out while no server runs, since it is the start that removes
    // them.
    StopServer();
    ASSERT_EQ(::mkdir((m_sandbox.Root() + "/sub").c_str(), 0755), 0);
    WriteFile(m_sandbox.Root() + "/.zelkor-tmp-1-2-3", "stale");
    // One leftover lies in a subfolder, so the clean-up has to go through the whole tree. Clients
    // cannot lose a file to it: names with this prefix are refused on upload.
    WriteFile(m_sandbox.Root() + "/sub/.zelkor-tmp-4-5-6", "stale");
    WriteFile(m_sandbox.Root() + "/sub/keep.txt", "kept");
    StartServer();
    EXPECT_EQ(m_sandbox.List(), (std::vector<std::string>{"root", "root/sub", "root/sub/keep.txt"}));
}
