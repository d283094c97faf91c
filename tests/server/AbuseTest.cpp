// An in-process server over loopback against slow clients and code guessers, each from
// its own loopback address (127.0.0.2, 127.0.0.3, ...), beside well-behaved clients.
#include "server/ClientTable.h"
#include "tests/server/ServerFixture.h"

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <chrono>
#include <thread>

using namespace zelkor;
using namespace zelkor::test;

using Abuse = ServerFixture;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A text that does not parse is recorded as a test failure, but the caller still gets an address
// and goes on.
CNetAddress Address(const char* text) {
    CNetAddress address;
    EXPECT_TRUE(ParseNumericAddress(text, address));
    return address;
}

}  // namespace

TEST(ClientTable, BackOffDoublesFromOneSecondToAMinuteAndIsForgottenAfterQuiet) {
    CClientPolicy policy;
    CClientTable table(policy);
    const CNetAddress guesser = Address("127.0.0.2"), other = Address("127.0.0.3");
    // The table takes the time as an argument, so the test moves t by hand and goes through
    // minutes of back-off without sleeping.
    auto t = ClientClock::time_point() + std::chrono::hours(1);
    using std::chrono::milliseconds;
    // The slot ends with each call, so these probes do not add up towards the cap on connections
    // per address.
    auto admit = [&](const CNetAddress& address, ClientClock::time_point when) {
        CClientSlot slot;
        return table.Admit(address, when, slot);
    };
    // Two failures cost nothing: the address is still admitted at the same instant. The third, the
    // first in the loop below, starts the first wait.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(table.JudgeCode(guesser, false, t), CClientTable::Verdict::Wrong) << "free failure " << i;
    EXPECT_EQ(admit(guesser, t), CClientTable::Admission::Admitted);
    // Doubling 32000 would give 64000, so the wait is cut to 60000 ms; the second 60000 shows that
    // it stays there.
    const long long expected[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (long long delay : expected) {
        EXPECT_EQ(table.JudgeCode(guesser, false, t), CClientTable::Verdict::Wrong);
        EXPECT_EQ(admit(guesser, t + milliseconds(delay - 1)), CClientTable::Admission::BackingOff) << delay;
        // HeldOff means the code was not judged. The try does not lengthen the wait either: the
        // address is admitted one millisecond later, when the delay is over.
        EXPECT_EQ(table.JudgeCode(guesser, true, t + milliseconds(delay - 1)), CClientTable::Verdict::HeldOff)
            << "even the right code waits";
        EXPECT_EQ(admit(other, t + milliseconds(delay - 1)), CClientTable::Admission::Admitted);
        // Moves to the exact end of the wait, which already counts as over; the next failure is
        // judged from there.
        t += milliseconds(delay);
        EXPECT_EQ(admit(guesser, t), CClientTable::Admission::Admitted) << delay;
    }
    EXPECT_EQ(table.JudgeCode(guesser, true, t), CClientTable::Verdict::Granted);
    // Ten quiet minutes later the address starts again with its free failures.
    t += std::chrono::minutes(10);
    // Had the old count survived, these failures would start a new wait and the Admit below would
    // answer BackingOff.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(table.JudgeCode(guesser, false, t), CClientTable::Verdict::Wrong);
    EXPECT_EQ(admit(guesser, t), CClientTable::Admission::Admitted);
}

TEST(ClientTable, ConnectionsPerAddressAreCappedWhileTheirSlotsLive) {
    CClientPolicy policy;
    policy.maxPerAddress = 2;
    CClientTable table(policy);
    const CNetAddress one = Address("127.0.0.2"), two = Address("::1");
    const auto t = ClientClock::now();
    // These slots live to the end of the test, so each admitted one keeps its place in the count.
    // A refused Admit leaves its slot free for another try, as third is used below.
    CClientSlot first, second, third, other;
    EXPECT_EQ(table.Admit(one, t, first), CClientTable::Admission::Admitted);
    EXPECT_EQ(table.Admit(one, t, second), CClientTable::Admission::Admitted);
    EXPECT_EQ(table.Admit(one, t, third), CClientTable::Admission::OverAddressCap);
    EXPECT_EQ(table.Admit(two, t, other), CClientTable::Admission::Admitted);
    CClientSlot moved = std::move(first);  // still one connection
    // Moving a slot must neither free its place nor take a second one. If the move had freed it,
    // this call would be admitted.
    EXPECT_EQ(table.Admit(one, t, third), CClientTable::Admission::OverAddressCap);
    // Gives the place back: the address falls from two connections to one, so the next Admit fits
    // under the cap of 2.
    moved.Reset();
    EXPECT_EQ(table.Admit(one, t, third), CClientTable::Admission::Admitted);
}

// Four clients from one address dribble a packet a byte at a time, as many as
// --max-clients. Two are served (the per-address cap), two are closed at once, each
// served one is closed when its packet misses --packet-timeout, and a client from another
// address is served meanwhile.
TEST_F(Abuse, SlowClientsFromOneAddressNeverKeepAnotherOut) {
    CServerOptions options;
    options.maxClients = 4;
    options.maxClientsPerAddress = 2;
    // The two timeouts are far apart, so a close after about 2 s can only come from the packet
    // deadline, not from the idle timeout.
    options.packetTimeoutSeconds = 2;
    options.idleTimeoutSeconds = 20;
    StartServer(options);

    CTestClient slow[4];
    // Connect succeeds for all four because the kernel completes the handshake before the server
    // decides. A refusal shows only afterwards, as a close.
    for (CTestClient& client : slow) ASSERT_TRUE(client.Connect(m_server->Port(), "127.0.0.2"));
    EXPECT_TRUE(slow[2].WaitClosed(3000));
    EXPECT_TRUE(slow[3].WaitClosed(3000));

    std::atomic<bool> dribbling{true};
    // -1 stands for a client that was never closed, and fails the lower bound of 1.5 s below.
    double lived[2] = {-1, -1};
    std::thread dribbler([&] {
        const auto start = Clock::now();
        const unsigned char* header = reinterpret_cast<const unsigned char*>(&slow[0].Header());
        bool open[2] = {true, true};
        // Each step sends the next byte of the header, so 40 steps stay well inside its 562 bytes.
        for (int step = 0; step < 40 && (open[0] || open[1]); ++step) {  // a byte each 250 ms, 10 s at most
            for (int i = 0; i < 2; ++i) {
                if (!open[i]) continue;
                // The wait for a close also sets the pace: 125 ms for each of two clients makes
                // 250 ms a step. After 2 s about 8 bytes have gone out, so the packet is far from
                // complete. A deadline renewed by each byte would let the client outlast the loop.
                if (!slow[i].SendRaw(header + step, 1) || slow[i].WaitClosed(125)) {
                    open[i] = false;
                    lived[i] = SecondsSince(start);
                }
            }
        }
        dribbling = false;
    });

    CTestClient sameAddress, otherAddress;
    ASSERT_TRUE(sameAddress.Connect(m_server->Port(), "127.0.0.2"));
    EXPECT_TRUE(sameAddress.WaitClosed(3000)) << "the address has its two already";
    ASSERT_TRUE(otherAddress.Connect(m_server->Port(), "127.0.0.3"));
    CReply reply = otherAddress.Upload("/", "normal.txt", "served");
    EXPECT_EQ(reply.Command(), UPCMD_END_ACK);
    EXPECT_EQ(reply.Status(), UPSTAT_OK);
    // Read before the join. Once the slow clients are gone, a finished upload would no longer show
    // that they left room for others.
    EXPECT_TRUE(dribbling.load()) << "served while the slow clients were still at it";
    // The thread writes lived without a lock, so the join has to come before the values are read.
    dribbler.join();
    for (double seconds : lived) {
        EXPECT_GE(seconds, 1.5) << "closed by the packet deadline, not before";
        EXPECT_LE(seconds, 3.5) << "closed by the packet deadline of 2 s";
    }
    std::printf("slow clients closed after %.2f s and %.2f s (--packet-timeout 2)\n", lived[0], lived[1]);
}

TEST_F(Abuse, AllowRefusesOtherAddressesBeforeAnyRead) {
    CServerOptions options;
    std::string error;
    options.allow.resize(2);
    ASSERT_TRUE(ParseAddressRange("127.0.0.2", options.allow[0], error));
    ASSERT_TRUE(ParseAddressRange("fd00::/8", options.allow[1], error));
    StartServer(options);
    CTestClient inside, outside;
    ASSERT_TRUE(inside.Connect(m_server->Port(), "127.0.0.2"));
    CReply stored = inside.Upload("/", "inside.txt", "in");
    EXPECT_EQ(stored.Status(), UPSTAT_OK);
    EXPECT_EQ(stored.Command(), UPCMD_END_ACK);
    ASSERT_TRUE(outside.Connect(m_server->Port(), "127.0.0.3"));
    outside.SetFile("/", "outside.txt", 1);
    // The result is not checked: the server may have closed the connection already, and then the
    // send can fail.
    outside.SendAnnounce();
    EXPECT_TRUE(outside.WaitClosed(3000));
    EXPECT_FALSE(Exists("outside.txt"));
}

// A dual-stack server sees IPv4 clients as ::ffff:a.b.c.d; IPv4 ranges still match them.
TEST_F(Abuse, AllowMatchesIpv6ClientsAndIpv4ClientsOfAnIpv6Socket) {
    CServerOptions options;
    options.bindAddress = "::";
    std::string error;
    options.allow.resize(2);
    ASSERT_TRUE(ParseAddressRange("::1", options.allow[0], error));
    ASSERT_TRUE(ParseAddressRange("127.0.0.2/32", options.allow[1], error));
    StartServer(options);

    // Connects from a chosen source address in the chosen family, sends one announce and tells
    // whether a full header came back. The status in the reply is not looked at, so any answer
    // counts.
    auto answered = [&](int family, const char* from, const char* to) {
        CUniqueFd socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // Zeroed, so the source port is 0 and bind lets the kernel pick a free one.
        sockaddr_storage source{}, target{};
        socklen_t length;
        if (family == AF_INET6) {
            auto& s6 = reinterpret_cast<sockaddr_in6&>(source);
            auto& t6 = reinterpret_cast<sockaddr_in6&>(target);
            s6.sin6_family = t6.sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, from, &s6.sin6_addr);
            ::inet_pton(AF_INET6, to, &t6.sin6_addr);
            t6.sin6_port = htons(static_cast<std::uint16_t>(m_server->Port()));
            length = sizeof s6;
        } else {
            auto& s4 = reinterpret_cast<sockaddr_in&>(source);
            auto& t4 = reinterpret_cast<sockaddr_in&>(target);
            s4.sin_family = t4.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &s4.sin_addr);
            ::inet_pton(AF_INET, to, &t4.sin_addr);
            t4.sin_port = htons(static_cast<std::uint16_t>(m_server->Port()));
            length = sizeof s4;
        }
        // The bind comes before the connect because it fixes the source address, which is what the
        // server compares with its ranges.
        if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&source), length) != 0 ||
            ::connect(socket.get(), reinterpret_cast<sockaddr*>(&target), length) != 0)
            return false;
        UploadHeader announce{};
        announce.byMagic = UPLOAD_MAGIC;
        announce.byVersion = UPLOAD_VERSION;
        announce.nLength = UPLOAD_LENGTH_BASE;
        announce.nCommand = UPCMD_ANNOUNCE;
        PutFieldText(announce.szAccessCode, UPLOAD_ACCESS_CODE_LEN, ZELKOR_TEST_ACCESS_CODE);
        PutFieldText(announce.szFileName, UPLOAD_FILE_NAME_LEN, "a.txt");
        announce.nFileSize = 1;
        // MSG_NOSIGNAL turns a send on a connection the server has closed into an error return;
        // SIGPIPE would end the whole test program.
        if (::send(socket.get(), &announce, sizeof announce, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof announce))
            return false;
        pollfd fd{socket.get(), POLLIN, 0};
        unsigned char reply[UPLOAD_HEADER_SIZE];
        // A close by the server also wakes the poll. recv then returns 0 or -1 instead of 562, so
        // a refused client gives false without waiting out the 3 s.
        return ::poll(&fd, 1, 3000) == 1 && ::recv(socket.get(), reply, sizeof reply, 0) == UPLOAD_HEADER_SIZE;
    };
    EXPECT_TRUE(answered(AF_INET6, "::1", "::1"));
    EXPECT_TRUE(answered(AF_INET, "127.0.0.2", "127.0.0.1"));
    EXPECT_FALSE(answered(AF_INET, "127.0.0.3", "127.0.0.1"));
}
