// The real zelkor-server binary against clients and conditions that do it harm: a task
// limit that stops threads from starting, a client that never reads, a guesser.
#include "server/NameRules.h"
#include "server/UploadSession.h"
#include "tests/server/ServerProcess.h"
#include "tests/server/TestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zelkor;
using namespace zelkor::test;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int TaskCount(pid_t pid) {
    DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!dir) return -1;
    int count = 0;
    while (dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count;
}

// True once the process runs at most the given number of tasks (threads).
bool WaitForTasksAtMost(pid_t pid, int tasks, int timeoutMs) {
    const auto start = Clock::now();
    while (MillisecondsSince(start) <= timeoutMs) {
        int now = TaskCount(pid);
        if (now >= 0 && now <= tasks) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// An announce answered with status 0: the connection is served.
bool Served(CTestClient& client, const std::string& name) {
    client.SetFile("/", name, 4);
    if (!client.SendAnnounce()) return false;
    CReply reply = client.Receive();
    return reply.Command() == UPCMD_ANNOUNCE_ACK && reply.Status() == UPSTAT_OK;
}

bool FinishUpload(CTestClient& client) {
    if (!client.SendBlock(0, "data", 4) || !client.SendEnd()) return false;
    CReply reply = client.Receive();
    return reply.Command() == UPCMD_END_ACK && reply.Status() == UPSTAT_OK;
}

}  // namespace

// A task limit (RLIMIT_NPROC for a user of its own) allows the main thread and two
// connection threads. The third connection is refused; the server keeps serving the
// others and serves again once a thread has ended.
TEST(ServerUnderAbuse, AConnectionWhoseThreadCannotStartIsRefusedAndTheServerGoesOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the server as a user of its own";
    // A user of this test run alone (no account, and the pid keeps two runs apart): the
    // limit counts every task of the user on the machine.
    const uid_t uid = 3000000 + static_cast<uid_t>(::getpid());
    ASSERT_EQ(::getpwuid(uid), nullptr);
    CTempSandbox sandbox;
    ASSERT_EQ(::chmod(sandbox.Dir().c_str(), 0755), 0);
    ASSERT_EQ(::chown(sandbox.Root().c_str(), uid, uid), 0);
    const std::string id = std::to_string(uid);
    CServerProcess server({"--root", sandbox.Root(), "--port", "0"}, sandbox.Dir() + "/err", nullptr,
                          {"/usr/bin/prlimit", "--nproc=3", "/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id,
                           "--clear-groups"},
                          // The leak check at exit needs a task of its own.
                          {"ASAN_OPTIONS=detect_leaks=0"});
    const int port = server.ReadListeningPort(10000);
    ASSERT_GT(port, 0) << ReadFile(sandbox.Dir() + "/err");

    CTestClient first, second, third;
    ASSERT_TRUE(first.Connect(port));
    ASSERT_TRUE(Served(first, "first.txt"));
    ASSERT_TRUE(second.Connect(port));
    ASSERT_TRUE(Served(second, "second.txt"));
    ASSERT_TRUE(third.Connect(port));
    EXPECT_TRUE(third.WaitClosed(5000)) << "refused";

    EXPECT_TRUE(FinishUpload(first)) << "served on after the refusal: " << ReadFile(sandbox.Dir() + "/err");
    EXPECT_EQ(ReadFile(sandbox.Root() + "/first.txt"), "data");
    second.Close();
    ASSERT_TRUE(WaitForTasksAtMost(server.Pid(), 2, 5000));
    CTestClient again;
    ASSERT_TRUE(again.Connect(port));
    EXPECT_TRUE(Served(again, "again.txt")) << "accepts again once a thread is free";
    EXPECT_TRUE(FinishUpload(again));

    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(5000), 0);
    const std::string log = ReadFile(sandbox.Dir() + "/err");
    EXPECT_NE(log.find("connection refused: cannot start a thread"), std::string::npos) << log;
}

// One client pipelines announces and never reads its replies, so the server's reply
// cannot go out; another has a file in flight. SIGTERM ends both within a second.
TEST(ServerUnderAbuse, SigtermEndsEveryConnectionWithinASecondWhateverThePeerDoes) {
    CTempSandbox sandbox;
    CServerProcess server({"--root", sandbox.Root(), "--port", "0", "--idle-timeout", "20"}, sandbox.Dir() + "/err");
    const int port = server.ReadListeningPort(10000);
    ASSERT_GT(port, 0);

    CTestClient inFlight;
    ASSERT_TRUE(inFlight.Connect(port));
    ASSERT_TRUE(Served(inFlight, "inflight.bin"));
    inFlight.SetFile("/", "inflight.bin", 3 * 65536);
    ASSERT_TRUE(inFlight.SendAnnounce());  // a fresh announce of the larger file
    ASSERT_EQ(inFlight.Receive().Status(), UPSTAT_OK);
    const std::string block = Pattern(65536, 3);
    ASSERT_TRUE(inFlight.SendBlock(0, block.data(), 65536));
    ASSERT_TRUE(WaitForTemporary(sandbox, 5000));

    CTestClient deaf;
    ASSERT_TRUE(deaf.Connect(port));
    deaf.SetFile("/", "never-read.txt", 1);
    // Announces go out until the server stops taking them: it is stuck sending a reply.
    ASSERT_TRUE(deaf.SendAnnounce());
    UploadHeader announce = deaf.Header();
    const char* bytes = reinterpret_cast<const char*>(&announce);
    int sent = 0;
    bool stuck = false;
    for (std::size_t offset = 0; sent < 200000 && !stuck;) {
        ssize_t n = ::send(deaf.Fd(), bytes + offset, sizeof announce - offset, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            offset += static_cast<std::size_t>(n);
            if (offset == sizeof announce) offset = 0, ++sent;
            continue;
        }
        ASSERT_TRUE(n < 0 && errno == EAGAIN) << n;
        pollfd fd{deaf.Fd(), POLLOUT, 0};
        stuck = ::poll(&fd, 1, 1000) == 0;
    }
    ASSERT_TRUE(stuck) << sent << " announces all taken";

    const auto start = Clock::now();
    server.Signal(SIGTERM);
    const int status = server.Wait(1000);
    const long long elapsed = MillisecondsSince(start);
    EXPECT_EQ(status, 0) << "still running after " << elapsed << " ms";
    std::printf("exit %lld ms after SIGTERM, with %d announces unread\n", elapsed, sent);
    EXPECT_EQ(sandbox.List(), (std::vector<std::string>{"err", "root"}));
}

// Eight connections from one address guess codes as fast as the server answers, for 6 s.
// Each wrong code ends its connection; after 3 the address waits 1 s, then 2 s, then 4 s,
// so only the first 3 and one try per back-off are judged, while another address uploads
// undisturbed.
TEST(ServerUnderAbuse, GuessingTheCodeFromOneAddressIsSlowedToOneTryPerBackOff) {
    CTempSandbox sandbox;
    CServerProcess server({"--root", sandbox.Root(), "--port", "0"}, sandbox.Dir() + "/err");
    const int port = server.ReadListeningPort(10000);
    ASSERT_GT(port, 0);
    constexpr double kSeconds = 6;
    std::atomic<int> judged{0}, heldOff{0}, nextGuess{0};
    std::vector<std::thread> guessers;
    const auto start = Clock::now();
    for (int t = 0; t < 8; ++t) {
        guessers.emplace_back([&] {
            for (int i = 0; i < 100000 && SecondsSince(start) < kSeconds; ++i) {
                CTestClient client;
                if (!client.Connect(port, "127.0.0.2")) continue;
                char code[8];
                std::snprintf(code, sizeof code, "%06d", nextGuess++);  // never the test's code
                client.SetAccessCode(code);
                client.SetFile("/", "guess.txt", 1);
                CReply reply = client.SendAnnounce() ? client.Receive(3000) : CReply{};
                if (reply.nReceived == UPLOAD_HEADER_SIZE && reply.Status() == SRVSTAT_ACCESS_DENIED)
                    ++judged;
                else if (++heldOff > 0)  // closed before any answer
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // spares the shared machine
            }
        });
    }
    int uploads = 0;
    double slowest = 0;
    bool allStored = true;
    CTestClient bystander;
    ASSERT_TRUE(bystander.Connect(port, "127.0.0.3"));
    while (SecondsSince(start) < kSeconds - 0.5 && uploads < 1000) {
        const auto begin = Clock::now();
        CReply reply = bystander.Upload("/", "b" + std::to_string(uploads) + ".txt", "bystander");
        slowest = std::max(slowest, SecondsSince(begin));
        allStored = allStored && reply.Command() == UPCMD_END_ACK && reply.Status() == UPSTAT_OK;
        ++uploads;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (std::thread& t : guessers) t.join();
    const double elapsed = SecondsSince(start);

    // The right code from the guessing address waits out the back-off too.
    CTestClient rightCode;
    ASSERT_TRUE(rightCode.Connect(port, "127.0.0.2"));
    rightCode.SetFile("/", "right.txt", 1);
    CReply held = rightCode.SendAnnounce() ? rightCode.Receive(3000) : CReply{};
    EXPECT_NE(held.nReceived, UPLOAD_HEADER_SIZE);

    std::printf("%d codes judged and %d tries held off in %.1f s from one address; %d uploads from another, "
                "slowest %.3f s\n",
                judged.load(), heldOff.load(), elapsed, uploads, slowest);
    EXPECT_GE(judged.load(), 3);
    EXPECT_LE(judged.load(), 6) << "3 free, then one at 1 s and one at 3 s (and one at 7 s)";
    EXPECT_TRUE(allStored);
    EXPECT_GE(uploads, 20);
    EXPECT_LT(slowest, 1.0);

    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(5000), 0);
    // One line per address and minute with the counts, never one per guess.
    const std::string log = ReadFile(sandbox.Dir() + "/err");
    int lines = 0;
    for (std::size_t at = 0; (at = log.find("wrong access code", at)) != std::string::npos; ++at) ++lines;
    EXPECT_LE(lines, 2) << log;
    EXPECT_NE(log.find("127.0.0.2 wrong access code 1 time(s)"), std::string::npos) << log;
}
