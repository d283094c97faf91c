// The real zelkor-server program: its command line, its "listening" line, its log and
// its shutdown on SIGTERM.
#include "server/NameRules.h"
#include "tests/server/ServerProcess.h"
#include "tests/server/TestClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <thread>

using namespace zelkor;
using namespace zelkor::test;

// Each test starts the server as a child process and judges it from outside, by its output, exit
// code, error file and what lies under the sandbox. A test that serves passes port 0, so the
// system picks a free port, and has to read the listening line before a client can connect.
// Uploads then run as announce, blocks and end over that connection. SIGTERM followed by Wait
// yields the exit code of a serving process.
TEST(ServerBinary, HelpListsEveryOption) {
    CTempSandbox sandbox;
    CServerProcess server({"--help"}, sandbox.Dir() + "/err");
    std::string help = server.ReadAll(5000);
    EXPECT_EQ(server.Wait(5000), 0);
    for (const char* option : {"--root", "--port", "--bind", "--allow", "--access-code", "--max-file-size",
                               "--max-clients", "--max-clients-per-address", "--idle-timeout", "--packet-timeout",
                               "--metrics", "--log-format", "--log-level", "--help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;

    CServerProcess version({"--version"}, sandbox.Dir() + "/err");
    EXPECT_EQ(version.ReadAll(5000), "zelkor-server " ZELKOR_VERSION "\n");
    EXPECT_EQ(version.Wait(5000), 0);
}

TEST(ServerBinary, BindTakesTheBracketedIpv6FormItPrints) {
    CTempSandbox sandbox;
    CServerProcess server({"--root", sandbox.Root(), "--port", "0", "--bind", "[::1]"}, sandbox.Dir() + "/err");
    const std::string line = server.ReadLine(10000);
    const std::string prefix = "listening [::1]:";
    // Has to be an ASSERT: the port is read at prefix.size() below, which would lie past the end
    // of a shorter line, such as an empty one.
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line << ReadFile(sandbox.Dir() + "/err");
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    // atoi stops at the first character that is no digit, so "listening [::1]:40123" gives 40123
    // whatever ends the line.
    address.sin6_port = htons(static_cast<std::uint16_t>(std::atoi(line.c_str() + prefix.size())));
    address.sin6_addr = in6addr_loopback;
    CUniqueFd socket(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(5000), 0);
}

TEST(ServerBinary, RefusesBadStarts) {
    CTempSandbox sandbox;
    WriteFile(sandbox.Dir() + "/file", "x");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"--root", sandbox.Dir() + "/missing", "--port", "0"}, 1},
        {{"--root", sandbox.Dir() + "/file", "--port", "0"}, 1},
        {{"--root", sandbox.Root(), "--port", "0", "--bind", "localhost"}, 2},
        {{"--root", sandbox.Root(), "--port", "0", "--bind", "127.0.0.1:10001"}, 2},
        {{"--root", sandbox.Root(), "--port", "0", "--bind", "[127.0.0.1]"}, 2},
        {{"--root", sandbox.Root(), "--port", "0", "--allow", "10.1.0.0/8"}, 2},
        {{"--root", sandbox.Root(), "--port", "0", "--packet-timeout", "0"}, 2},
        {{"--root", sandbox.Root(), "--root", sandbox.Root(), "--port", "0"}, 2},
        {{"--root", sandbox.Root(), "--port", "http"}, 2},
        {{"--port", "0"}, 2},
        {{"--root", sandbox.Root(), "--frobnicate"}, 2},
    };
    for (const Case& c : cases) {
        CServerProcess server(c.args, sandbox.Dir() + "/err");
        // No signal is sent, so the server has to give up by itself within the 5 seconds.
        EXPECT_EQ(server.Wait(5000), c.exitCode) << c.args.back();
        const std::string err = ReadFile(sandbox.Dir() + "/err");
        EXPECT_NE(err.find("zelkor-server: "), std::string::npos);
        if (c.exitCode == 2) {
            EXPECT_NE(err.find("Try 'zelkor-server --help'"), std::string::npos) << err;
        }
    }
}

TEST(ServerBinary, ServesPrintsItsPortLogsAndStopsCleanlyOnSigterm) {
    CTempSandbox sandbox;
    const std::string errFile = sandbox.Dir() + "/err";
    const std::string code = "s3cret-code";
    CServerProcess server({"--root", sandbox.Root(), "--port", "0"}, errFile, code.c_str());
    int port = server.ReadListeningPort(10000);
    ASSERT_GT(port, 0);

    CTestClient client;
    ASSERT_TRUE(client.Connect(port));
    client.SetAccessCode(code);
    // 200000 is 3 * 65536 + 3392, so the content does not end on a multiple of 65536.
    const std::string content = Pattern(200000, 8);
    CReply reply = client.Upload("/in", "done.bin", content);
    EXPECT_EQ(reply.Command(), UPCMD_END_ACK);
    EXPECT_EQ(reply.Status(), UPSTAT_OK);
    EXPECT_EQ(ReadFile(sandbox.Root() + "/in/done.bin"), content);

    // A refused name is logged with each unsafe byte escaped once.
    client.SetFile("/in", "..\\evil.bin", 10);
    ASSERT_TRUE(client.SendAnnounce());
    EXPECT_NE(client.Receive().Status(), UPSTAT_OK);

    // A file in flight when the signal comes is discarded with its temporary.
    client.SetFile("/in", "inflight.bin", 5 * 65536);
    // Sent on the same connection as the refused name, which therefore must not have ended it. Of
    // the announced 327680 bytes only the first 65536 follow, so the file cannot be complete when
    // the signal comes.
    ASSERT_TRUE(client.SendAnnounce());
    EXPECT_EQ(client.Receive().Status(), UPSTAT_OK);
    ASSERT_TRUE(client.SendBlock(0, content.data(), 65536));
    // SendBlock only hands the bytes to the socket; the pause gives the server time to take them
    // up before the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(5000), 0);
    // The list is compared whole, so a leftover temporary or a stored evil.bin would show up as an
    // extra entry.
    EXPECT_EQ(sandbox.List(), (std::vector<std::string>{"err", "root", "root/in", "root/in/done.bin"}));

    const std::string log = ReadFile(errFile);
    EXPECT_NE(log.find("\"in/done.bin\" 200000 bytes: stored"), std::string::npos) << log;
    EXPECT_NE(log.find("\"in/inflight.bin\" 327680 bytes: discarded"), std::string::npos) << log;
    EXPECT_NE(log.find("connection ended"), std::string::npos) << log;
    // The literal stands for the four characters \x5C in the log. Escaping twice would turn them
    // into \x5Cx5C, and the search would fail.
    EXPECT_NE(log.find("\"/in|..\\x5Cevil.bin\" 10 bytes: refused"), std::string::npos) << log;
    EXPECT_EQ(log.find(code), std::string::npos) << "the access code is never logged";
}

// The second server gets the parent of the first one's root, so comparing the two paths for
// equality would not be enough to refuse it.
TEST(ServerBinary, ASecondServerOverALiveRootIsRefusedAndTheUploadInFlightGoesOn) {
    CTempSandbox sandbox;
    ASSERT_EQ(::mkdir((sandbox.Root() + "/inner").c_str(), 0755), 0);
    CServerProcess first({"--root", sandbox.Root() + "/inner", "--port", "0"}, sandbox.Dir() + "/err1");
    int port = first.ReadListeningPort(10000);
    ASSERT_GT(port, 0);
    CTestClient client;
    ASSERT_TRUE(client.Connect(port));
    const std::string content = Pattern(2 * 65536, 11);
    client.SetFile("/", "live.bin", static_cast<std::int32_t>(content.size()));
    ASSERT_TRUE(client.SendAnnounce());
    ASSERT_EQ(client.Receive().Status(), UPSTAT_OK);
    ASSERT_TRUE(client.SendBlock(0, content.data(), 65536));
    // Without this wait the second server could start before there is a temporary it might
    // disturb, and the test would prove little.
    ASSERT_TRUE(WaitForTemporary(sandbox, 5000)) << "block 0 reaches the disk";
    CServerProcess second({"--root", sandbox.Root(), "--port", "0"}, sandbox.Dir() + "/err2");
    EXPECT_EQ(second.Wait(5000), 1);
    EXPECT_NE(ReadFile(sandbox.Dir() + "/err2").find("holds the root of another running zelkor-server"),
              std::string::npos);

    // The second half goes out only after the second server has exited, so the upload spans that
    // server's whole run.
    ASSERT_TRUE(client.SendBlock(1, content.data() + 65536, 65536));
    ASSERT_TRUE(client.SendEnd());
    CReply end = client.Receive();
    EXPECT_EQ(end.Command(), UPCMD_END_ACK);
    EXPECT_EQ(end.Status(), UPSTAT_OK);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 131072 bytes of content twice.
    EXPECT_TRUE(ReadFile(sandbox.Root() + "/inner/live.bin") == content);
}
