// The real zelkor-server binary against clients and conditions that do it harm: a task
// limit that stops threads from starting, a client that never reads, a guesser.
#include "server/NameRules.h"
#include "tests/server/ServerProcess.h"
#include "tests/server/TestClient.h"

#include <gtest/gtest.h>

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
    const uid_t uid = 47311;  // no account: nothing else runs under it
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

    EXPECT_TRUE(FinishUpload(first)) << "served on after the refusal";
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
