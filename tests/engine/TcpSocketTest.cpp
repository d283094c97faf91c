/*
 * Exercises CTcpSocket over real loopback connections and compares exact results, byte counts and
 * traced texts. Loopback supplies a connected pair, CTracedLines collects what is traced in one
 * area, and NameServiceResponder answers the adapter address query over UDP. Large transfers are
 * read on a second thread while the test thread sends, since a send can block until its peer takes
 * the data. Objects are scoped tightly on purpose: ports, the trace file and the patched import
 * are given up before the next step needs them gone.
 */
#include "EngineTestSupport.h"
#include "ImportPatch.h"

#include "engine/TcpSocket.h"
#include "engine/UploadClient.h"
#include "framework/Trace.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

using namespace enginetest;

namespace {

DWORD TimeoutOption(SOCKET s, int option) {
    // If the query fails, this start value remains and matches none of the expected timeouts.
    DWORD value = 12345;
    int length = sizeof value;
    ::getsockopt(s, SOL_SOCKET, option, reinterpret_cast<char*>(&value), &length);
    return value;
}

// A listener on a free loopback port and the one connection it accepts.
struct Loopback {
    CTcpSocket listener, client;
    CSocketHandle peer;
    int port = 0;

    // Only the listener is set up here, so a test that just wants a port can stop at this point.
    // The checks are EXPECT because the ASSERT macros return from the function and cannot be used
    // in a constructor.
    Loopback() {
        EXPECT_TRUE(listener.Create());
        EXPECT_TRUE(listener.Bind("127.0.0.1", 0));
        EXPECT_TRUE(listener.Listen(1));
        sockaddr_in bound{};
        int length = sizeof bound;
        ::getsockname(listener.GetSocket(), reinterpret_cast<sockaddr*>(&bound), &length);
        port = ::ntohs(bound.sin_port);
    }
    void Connect(const char* host, int seconds) {
        EXPECT_TRUE(client.Create());
        EXPECT_TRUE(client.Connect(host, port, seconds));
        // Accepting after the connect works on a single thread: the system completes the handshake
        // for a listening socket and keeps the connection queued until it is accepted.
        peer.reset(listener.Accept());
        EXPECT_TRUE(peer.valid());
    }
};

// What the code under test prints on standard output while the object lives.
// The trace, on and into a file of the test's own while this lives: Text() is what the code
// traced meanwhile in one area, each line's text with its line end.
class CTracedLines {
public:
    // The area and the colon form the marker that Text() looks for. Create the object after the
    // test's setup, so that lines traced by the setup stay out of the result.
    explicit CTracedLines(const char* area) : m_area(std::string(area) + ": ") {
        char dir[MAX_PATH];
        ::GetTempPathA(sizeof dir, dir);
        ::GetTempFileNameA(dir, "zkt", 0, m_path);
        CTraceSettings settings;
        settings.enabled = true;
        settings.file = m_path;
        ConfigureTrace(settings);
    }
    ~CTracedLines() {
        // Switches the trace off, which also closes the file, before the file is deleted.
        ConfigureTrace(CTraceSettings{});
        ::DeleteFileA(m_path);
    }
    // Ends the capture as well as reading it: the trace is off afterwards, so call this once the
    // code under test has finished.
    std::string Text() {
        ConfigureTrace(CTraceSettings{});  // closes the file
        std::string text, line;
        std::ifstream in(m_path, std::ios::binary);
        while (std::getline(in, line)) {
            // Whatever stands before the marker is dropped and lines of other areas are skipped: a
            // line ending in "socket: send failed!" adds "send failed!" and a line feed.
            const std::size_t at = line.find(m_area);
            if (at != std::string::npos) text += line.substr(at + m_area.size()) + "\n";
        }
        return text;
    }

private:
    std::string m_area;
    char m_path[MAX_PATH];
};

}  // namespace

TEST(TcpSocket, CreateSetsTwoSecondTimeoutsAndTheSettersDivideBy1000) {
    CTcpSocket socket;
    EXPECT_EQ(socket.GetSocket(), INVALID_SOCKET);
    ASSERT_TRUE(socket.Create());
    EXPECT_EQ(TimeoutOption(socket.GetSocket(), SO_SNDTIMEO), 2000u);
    EXPECT_EQ(TimeoutOption(socket.GetSocket(), SO_RCVTIMEO), 2000u);
    // The option counts milliseconds and the setter divides its argument by 1000 in whole numbers.
    // So 999 becomes 0, which Winsock takes as no time limit, and 1500999 becomes 1500.
    EXPECT_TRUE(socket.SetSendTimeout(999));
    EXPECT_EQ(TimeoutOption(socket.GetSocket(), SO_SNDTIMEO), 0u);
    EXPECT_TRUE(socket.SetRecvTimeout(1500999));
    EXPECT_EQ(TimeoutOption(socket.GetSocket(), SO_RCVTIMEO), 1500u);
    EXPECT_TRUE(socket.Close());
    EXPECT_EQ(socket.GetSocket(), INVALID_SOCKET);
    // Closing a socket that is already closed succeeds too.
    EXPECT_TRUE(socket.Close());
}

TEST(TcpSocket, ConnectsByDottedAddressAndByNameWithAndWithoutTimeout) {
    const struct {
        const char* host;
        int seconds;
    } cases[] = {{"127.0.0.1", 0}, {"localhost", 0}, {"127.0.0.1", 3}};
    for (const auto& c : cases) {
        Loopback link;
        link.Connect(c.host, c.seconds);
        char address[32];
        EXPECT_TRUE(link.client.GetPeerAddress(address, sizeof address));
        // The listener is bound to the IPv4 loopback address, so "localhost" has to end up at the
        // same peer address as the dotted form.
        EXPECT_STREQ(address, "127.0.0.1");
        // Blocking again after a timed connect: a plain send and receive work.
        EXPECT_EQ(link.client.Send("hi", 2), 2);
        char got[2];
        EXPECT_EQ(::recv(link.peer.get(), got, 2, 0), 2);
    }
}

TEST(TcpSocket, ConnectFailsForUnresolvableNamesAndClosedPorts) {
    CTcpSocket socket;
    ASSERT_TRUE(socket.Create());
    // The top-level name "invalid" is reserved and never resolves, so the result does not depend
    // on the network the test runs in.
    EXPECT_FALSE(socket.Connect("no-such-host.invalid", 10001, 0));
    EXPECT_FALSE(socket.Connect(nullptr, 10001, 0));
    // Borrows a port the system had just handed out. The temporary is gone at the end of its
    // statement, and its listener with it, so the connect is refused.
    int port;
    { port = Loopback().port; }
    EXPECT_FALSE(socket.Connect("127.0.0.1", port, 0));
}

namespace {
int WSAAPI WinsockNotReady(WORD, LPWSADATA) { return WSASYSNOTREADY; }
}  // namespace

// Without Windows Sockets the host process goes on: the socket fails its calls with the
// library's error, and a client's connect fails as any connect does.
TEST(TcpSocket, WithoutWindowsSocketsCreateAndConnectFailWithTheLibrarysError) {
    void* system = nullptr;
    // Must be in place before the socket is constructed: the startup error is expected right after
    // construction, before any other call.
    CImportPatch patch("ws2_32.dll", "WSAStartup", reinterpret_cast<void*>(&WinsockNotReady), &system);
    ASSERT_TRUE(patch.IsInstalled());
    CTcpSocket socket;
    EXPECT_EQ(socket.GetLastSocketError(), WSASYSNOTREADY);
    EXPECT_FALSE(socket.Create());
    EXPECT_EQ(socket.GetSocket(), INVALID_SOCKET);
    EXPECT_FALSE(socket.Connect("127.0.0.1", 10001, 0));
    EXPECT_EQ(socket.GetLastSocketError(), WSASYSNOTREADY);

    CCancelSignal cancel;
    CUploadClient client(nullptr, &cancel);
    EXPECT_FALSE(client.Connect("127.0.0.1", 10001));
    EXPECT_EQ(client.GetFailure().nReason, UPFAIL_CONNECT);
    // The client has to pass the Winsock code on as the detail, beside the general reason that the
    // connect failed.
    EXPECT_EQ(client.GetFailure().nDetail, WSASYSNOTREADY);
}

TEST(TcpSocket, WholeSendsAndReceives) {
    Loopback link;
    link.Connect("127.0.0.1", 0);
    // Zero bytes to send is a success that returns 0, whereas a null pointer with a length is an
    // error.
    EXPECT_EQ(link.client.SendAll("abc", 0), 0);
    EXPECT_EQ(link.client.SendAll(nullptr, 5), CTcpSocket::SOCKET_FAILED);
    std::string big = PatternBytes(300000, 3);
    // The peer is drained on another thread because 300000 bytes may exceed what the socket
    // buffers hold, and SendAll would then wait for a reader that never comes.
    std::thread reader([&] {
        std::string got(big.size(), '\0');
        for (std::size_t at = 0; at < got.size();) {
            int n = ::recv(link.peer.get(), &got[at], static_cast<int>(got.size() - at), 0);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        // Comparing inside EXPECT_TRUE keeps a failure from printing both large strings.
        EXPECT_TRUE(got == big);
    });
    EXPECT_EQ(link.client.SendAll(big.data(), static_cast<int>(big.size())), static_cast<int>(big.size()));
    reader.join();

    // RecvAll waits for every byte; a peer that closes after part of them gives 0.
    ::send(link.peer.get(), "12345", 5, 0);
    // Zeroed and longer than the 5 bytes received, so the result is a terminated string for
    // EXPECT_STREQ.
    char buffer[16] = {};
    EXPECT_EQ(link.client.RecvAll(buffer, 5), 5);
    EXPECT_STREQ(buffer, "12345");
    ::send(link.peer.get(), "xy", 2, 0);
    link.peer.reset();
    // Two of the five bytes arrive before the close. The result is 0 and not 2, so a caller cannot
    // take a partial message for a whole one. The next Recv finds only the end of the stream.
    EXPECT_EQ(link.client.RecvAll(buffer, 5), 0);
    EXPECT_EQ(link.client.Recv(buffer, 5), 0);
}

// Reads exactly length bytes from the socket, or fewer when it closes.
std::string ReadExactly(SOCKET s, std::size_t length) {
    std::string got(length, '\0');
    std::size_t at = 0;
    while (at < length) {
        int n = ::recv(s, &got[at], static_cast<int>(length - at), 0);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    // Cuts off the unread rest, so that a short read shows up as a difference in length.
    got.resize(at);
    return got;
}

TEST(TcpSocket, GatheredSendsArriveAsOneStream) {
    Loopback link;
    link.Connect("127.0.0.1", 0);
    // A small send buffer makes the network take a large body in several pieces.
    int small = 8192;
    ::setsockopt(link.client.GetSocket(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small), sizeof small);
    const std::string header = PatternBytes(562, 5);
    const std::string body = PatternBytes(300000, 7);
    struct Case {
        const char* name;
        std::string head, tail;
    } cases[] = {
        {"header and a large body", header, body},
        {"header alone", header, ""},
        {"body alone", "", body.substr(0, 65536)},
        {"one byte each", "h", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t total = c.head.size() + c.tail.size();
        std::string got;
        // The reader stops at the exact total and leaves the connection open, so all the cases can
        // share one link. The string is compared only after the join, when the thread no longer
        // writes to it.
        std::thread reader([&] { got = ReadExactly(link.peer.get(), total); });
        EXPECT_EQ(link.client.SendAllGathered(c.head.data(), static_cast<int>(c.head.size()), c.tail.data(),
                                              static_cast<int>(c.tail.size())),
                  static_cast<int>(total));
        reader.join();
        EXPECT_TRUE(got == c.head + c.tail);
    }
    // The limits of the arguments: two empty parts send nothing and return 0, while a null part
    // with a length, or a negative length, fails.
    EXPECT_EQ(link.client.SendAllGathered("abc", 0, "def", 0), 0);
    EXPECT_EQ(link.client.SendAllGathered(nullptr, 5, "def", 3), CTcpSocket::SOCKET_FAILED);
    EXPECT_EQ(link.client.SendAllGathered("abc", 3, nullptr, 5), CTcpSocket::SOCKET_FAILED);
    EXPECT_EQ(link.client.SendAllGathered("abc", -1, "def", 3), CTcpSocket::SOCKET_FAILED);
    // 3 + INT_MAX does not fit in the int that is returned, so the call must fail before it
    // touches the second buffer, which holds far less than that.
    EXPECT_EQ(link.client.SendAllGathered("abc", 3, "def", INT_MAX), CTcpSocket::SOCKET_FAILED);
}

TEST(TcpSocket, ReceiveTimesOutAfterTwoSeconds) {
    Loopback link;
    link.Connect("127.0.0.1", 0);
    char buffer[8];
    DWORD started = ::GetTickCount();
    EXPECT_EQ(link.client.Recv(buffer, sizeof buffer), CTcpSocket::SOCKET_FAILED);
    DWORD elapsed = ::GetTickCount() - started;
    // The limit is the 2000 ms that Create() sets. The lower bound leaves room for the coarse tick
    // count, the upper one for a busy machine. The unsigned difference stays right even if the
    // tick count wraps.
    EXPECT_GE(elapsed, 1500u);
    EXPECT_LT(elapsed, 10000u);
}

TEST(TcpSocket, AddressQueriesAreSafeWithSmallOrNullBuffers) {
    Loopback link;
    link.Connect("127.0.0.1", 0);
    char small[4];
    EXPECT_FALSE(link.client.GetPeerAddress(small, sizeof small));
    EXPECT_FALSE(link.client.GetPeerAddress(nullptr, 0));
    // Never created, so it has no socket handle and both peer queries must fail.
    CTcpSocket unconnected;
    char address[32];
    EXPECT_FALSE(unconnected.GetPeerAddress(address, sizeof address));
    EXPECT_FALSE(unconnected.GetPeerHostName(address, sizeof address));

    char name[CTcpSocket::HOST_NAME_BUFFER];
    EXPECT_TRUE(link.client.GetHostName(name));
    EXPECT_GT(std::strlen(name), 0u);
    EXPECT_FALSE(link.client.GetHostName(nullptr));
    // The text already in the string must still be in front afterwards, which shows that the
    // addresses are appended.
    CString addresses("list:");
    // A FALSE result is accepted here; the format is checked only when addresses were found.
    if (link.client.GetLocalAddresses(addresses)) {
        EXPECT_EQ(addresses.Find("list:"), 0);
        EXPECT_EQ(addresses[addresses.GetLength() - 1], '\n');
        // One line per address: the dotted address and a tab.
        std::string lines(addresses.GetString() + 5);
        for (std::size_t at = 0; at < lines.size();) {
            std::size_t end = lines.find('\n', at);
            ASSERT_NE(end, std::string::npos) << lines;
            std::string line = lines.substr(at, end - at);
            ASSERT_GE(line.size(), 8u) << lines;
            EXPECT_EQ(line.back(), '\t') << lines;
            line.pop_back();
            EXPECT_NE(::inet_addr(line.c_str()), INADDR_NONE) << lines;
            at = end + 1;
        }
    }
}

// Each failure is a result the caller sees; its diagnostic text goes to the trace.
TEST(TcpSocket, FailuresAreResultsAndTheirTextsGoToTheTrace) {
    {
        CTcpSocket unconnected;
        ASSERT_TRUE(unconnected.Create());
        // Constructed after Create(), so only the two failing sends can leave lines in the
        // capture. Both ways of sending trace the same text.
        CTracedLines out("socket");
        EXPECT_EQ(unconnected.SendAll("abc", 3), CTcpSocket::SOCKET_FAILED);
        EXPECT_EQ(unconnected.SendAllGathered("abc", 3, "def", 3), CTcpSocket::SOCKET_FAILED);
        EXPECT_EQ(out.Text(), "send failed!\nsend failed!\n");
    }
    {
        CTcpSocket unconnected;
        ASSERT_TRUE(unconnected.Create());
        char buffer[4];
        CTracedLines out("socket");
        EXPECT_EQ(unconnected.Recv(buffer, 4), CTcpSocket::SOCKET_FAILED);
        EXPECT_EQ(unconnected.RecvAll(buffer, 4), CTcpSocket::SOCKET_FAILED);
        std::string code = std::to_string(WSAENOTCONN);
        // The traced line carries the return value of recv, -1, and the Winsock error code. "recv"
        // and "recvn" tell the single receive from the one that waits for every byte.
        EXPECT_EQ(out.Text(), "recv recv_error! <-1> <" + code + ">\nrecvn recv_error! <-1> <" + code + ">\n");
    }
    {
        Loopback link;
        link.Connect("127.0.0.1", 0);
        link.peer.reset();
        char buffer[4];
        CTracedLines out("socket");
        EXPECT_EQ(link.client.RecvAll(buffer, 4), 0);
        // A peer's orderly close has its own text without an error code, since recv returned 0 and
        // did not fail.
        EXPECT_EQ(out.Text(), "recvn recv_ 0!\n");
    }
    {
        CTcpSocket unconnected;
        char address[32];
        CTracedLines out("socket");
        EXPECT_FALSE(unconnected.GetPeerAddress(address, sizeof address));
        EXPECT_EQ(out.Text(), "\xBB\xF1\xC8\xA1\xB6\xD4\xB7\xBD\xD6\xF7\xBB\xFA\xC3\xFB\xB3\xF6\xB4\xED\xA3\xA1\n");
    }
    {
        Loopback link;
        link.Connect("127.0.0.1", 0);
        CTracedLines out("socket");
        EXPECT_FALSE(link.client.GetPeerAddress(nullptr, 0));
        // This link is connected and only the output buffer is missing, so the text differs from
        // the one for an unconnected socket. The expected text is written as byte escapes, which
        // makes the comparison independent of the source file's encoding.
        EXPECT_EQ(out.Text(), "\xBF\xBD\xB1\xB4\xD7\xD6\xB7\xFB\xB4\xAE\xB3\xF6\xB4\xED\xA3\xA1\n");
    }
    {
        int port;
        { port = Loopback().port; }
        CTcpSocket socket;
        ASSERT_TRUE(socket.Create());
        CTracedLines out("socket");
        EXPECT_FALSE(socket.Connect("127.0.0.1", port, 1));  // refused, or no answer within 1 s
        std::string text = out.Text();
        // Only the 9 characters of the prefix and the end of the line are fixed; what stands
        // between them is left open.
        EXPECT_EQ(text.compare(0, 9, "time out:"), 0) << text;
        EXPECT_EQ(text.substr(text.size() - 2), "!\n") << text;
    }
}

namespace {

// Answers the node-status query on 127.0.0.1:137 with one prepared datagram.
class NameServiceResponder {
public:
    explicit NameServiceResponder(std::string answer) : m_answer(std::move(answer)) {
        m_socket.reset(::socket(AF_INET, SOCK_DGRAM, 0));
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = ::htons(137);
        at.sin_addr.s_addr = ::inet_addr("127.0.0.1");
        // Another test process may hold the port for a moment: wait for it rather than fail.
        for (int tries = 0; tries < 100 && !m_bound; ++tries) {
            // Up to 100 tries, 50 ms apart, wait about 5 seconds for the port. If it stays taken,
            // no thread is started and bound() tells the test.
            m_bound = ::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
            if (!m_bound) ::Sleep(50);
        }
        if (m_bound) m_thread = std::thread([this] { Serve(); });
    }
    ~NameServiceResponder() {
        // Closing the socket ends a recvfrom that never got a query; without that the join would
        // not return.
        m_socket.reset();
        if (m_thread.joinable()) m_thread.join();
    }
    bool bound() const { return m_bound; }
    // Joins the thread, so it returns only when a query has come: call it after the code under
    // test has sent one.
    std::string request() {
        if (m_thread.joinable()) m_thread.join();
        return m_request;
    }

private:
    // Handles a single datagram and ends, so each lookup needs a responder of its own. A query
    // that arrives before recvfrom is called waits in the bound socket.
    void Serve() {
        char buffer[600];
        sockaddr_in from{};
        int fromLength = sizeof from;
        int n = ::recvfrom(m_socket.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0) return;
        m_request.assign(buffer, static_cast<std::size_t>(n));
        ::sendto(m_socket.get(), m_answer.data(), static_cast<int>(m_answer.size()), 0,
                 reinterpret_cast<sockaddr*>(&from), fromLength);
    }

    // Declared ahead of the socket, so it is constructed before it and destroyed after it.
    CWinsockInit m_winsock;
    std::string m_answer;
    CSocketHandle m_socket;
    bool m_bound = false;
    std::string m_request;
    std::thread m_thread;
};

// Builds an answer of the given length: the number of names at byte 56, a table of 18 bytes per
// name from byte 57, then the six address bytes. Two names put the address at 57 + 36 = 93. Bytes
// that would lie past the end are left out, so length 95 carries only two of them.
std::string NodeStatusAnswer(int names, int length) {
    std::string answer(static_cast<std::size_t>(length), '\0');
    answer[56] = static_cast<char>(names);
    const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::size_t at = 57 + 18 * static_cast<std::size_t>(names);
    for (std::size_t i = 0; i < 6 && at + i < answer.size(); ++i) answer[at + i] = static_cast<char>(mac[i]);
    return answer;
}

}  // namespace

// With no names the address ends at byte 63, yet 74 bytes are refused and 75 accepted: the minimum
// length applies whatever the table holds. With two names the address fills bytes 93 to 98, so 99
// is the first length that works and 98 lacks one byte.
TEST(TcpSocket, GetMacAddressReadsTheAdapterAddressBehindTheNameTable) {
    const struct {
        int names, length;
        BOOL result;
    } cases[] = {
        {0, 74, FALSE},  // too short for any answer
        {0, 75, TRUE},
        {2, 99, TRUE},   // the address at 93
        {2, 95, FALSE},  // the table fits, the six address bytes do not
        {2, 98, FALSE},
    };
    for (const auto& c : cases) {
        NameServiceResponder responder(NodeStatusAnswer(c.names, c.length));
        ASSERT_TRUE(responder.bound()) << "cannot bind 127.0.0.1:137";
        CTcpSocket socket;
        char mac[64] = "unchanged";
        EXPECT_EQ(socket.GetMacAddress("127.0.0.1", mac, sizeof mac, "-"), c.result) << c.names << "/" << c.length;
        // A failed lookup must leave the caller's buffer as it was.
        EXPECT_STREQ(mac, c.result ? "00-1A-2B-3C-4D-5E" : "unchanged");

        const unsigned char request[50] = {0xA2, 0x48, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x20, 'C', 'K'};
        std::string sent = responder.request();
        // The parts compared below are 15, 30 and 5 bytes and cover the whole request. The ASSERT
        // stops here on a short one, before substr could throw.
        ASSERT_EQ(sent.size(), 50u);
        EXPECT_EQ(sent.substr(0, 15), std::string(reinterpret_cast<const char*>(request), 15));
        EXPECT_EQ(sent.substr(15, 30), std::string(30, 'A'));
        // The length is given because the text contains NUL bytes, at which the plain constructor
        // would stop.
        EXPECT_EQ(sent.substr(45), std::string("\0\0\x21\0\x01", 5));
    }
}

TEST(TcpSocket, GetMacAddressFormatsWithTheSeparatorAndGuardsTheOutput) {
    CTcpSocket socket;
    {
        // One name puts the address at 57 + 18 = 75, and its six bytes end exactly at length 81.
        NameServiceResponder responder(NodeStatusAnswer(1, 81));
        ASSERT_TRUE(responder.bound());
        char mac[64];
        EXPECT_TRUE(socket.GetMacAddress("127.0.0.1", mac, sizeof mac, ":"));
        EXPECT_STREQ(mac, "00:1A:2B:3C:4D:5E");
    }
    {
        NameServiceResponder responder(NodeStatusAnswer(0, 75));
        // Without an output buffer the call still reports whether an answer came.
        EXPECT_TRUE(socket.GetMacAddress("127.0.0.1", nullptr, 0, nullptr));
    }
    {
        NameServiceResponder responder(NodeStatusAnswer(0, 75));
        char mac[12];
        EXPECT_FALSE(socket.GetMacAddress("127.0.0.1", mac, sizeof mac, nullptr));  // needs 13 bytes
    }
    {
        NameServiceResponder responder(NodeStatusAnswer(0, 75));
        // Twelve digits and the NUL fit exactly; a null separator puts nothing between the pairs.
        char mac[13];
        EXPECT_TRUE(socket.GetMacAddress("127.0.0.1", mac, sizeof mac, nullptr));
        EXPECT_STREQ(mac, "001A2B3C4D5E");
    }
    // Nobody answering: FALSE within the 900 ms wait.
    DWORD started = ::GetTickCount();
    // The responders above are gone with their blocks, so nothing of this test listens on the port
    // any more.
    EXPECT_FALSE(socket.GetMacAddress("127.0.0.1", nullptr, 0, "-"));
    EXPECT_LT(::GetTickCount() - started, 5000u);
    EXPECT_FALSE(socket.GetMacAddress(nullptr, nullptr, 0, "-"));
}
