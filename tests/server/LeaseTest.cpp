// The instance file as a lease: a record that its holder renews keeps every other process
// out even when its lock is free (as after a file system dropped it), and an instance whose
// record another process rewrote stops taking uploads; an unrenewed record of another
// machine is taken over once it expires. The "other machine" here is a stand-in that writes
// records naming a machine that is not this one.
#include "server/LeaseFile.h"
#include "server/NameRules.h"
#include "server/UploadServer.h"
#include "tests/server/TestClient.h"
#include "tests/server/TestServerOptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zelkor;
using namespace zelkor::test;

namespace {

std::string ForeignRecord(int counter) {
    return "zelkor-lease elsewhere/pid:[1] 4242 77 .zelkor-tmp-.instance-a " + std::to_string(counter) + "\n";
}

// Renews instance a's record on root every 300 ms, holding no lock, until destroyed.
class CForeignHolder {
public:
    explicit CForeignHolder(const std::string& root)
        : m_path(root + "/" + INSTANCE_LOCK_PREFIX + "a"), m_thread([this] { Renew(); }) {
        while (m_renewals < 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~CForeignHolder() {
        m_stop = true;
        m_thread.join();
    }

private:
    void Renew() {
        for (int counter = 1; !m_stop; ++counter) {
            WriteFile(m_path, ForeignRecord(counter));
            ++m_renewals;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }

    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_renewals{0};
    std::thread m_thread;
};

}  // namespace

TEST(Lease, ARenewedRecordKeepsOutATwinAndAServerOfItsOwnThoughNoLockIsHeld) {
    CTempSandbox sandbox;
    const std::string root = sandbox.Root();
    CForeignHolder holder(root);

    struct Case {
        std::string instance;
        const char* reason;
    } cases[] = {
        {"a", "its holder renews it"},
        {"", "is shared by running zelkor-server instances"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instance.empty() ? "a server of its own" : "instance " + c.instance);
        CUploadServer twin;
        std::string error;
        EXPECT_FALSE(twin.Start(TestServerOptions(root, c.instance), error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // Another name is free to start meanwhile.
    CUploadServer b;
    std::string error;
    EXPECT_TRUE(b.Start(TestServerOptions(root, "b"), error)) << error;
}

TEST(Lease, ACleanStopFreesTheRecordAndOneOfAnEndedProcessOfThisMachineIsTakenWithoutWatching) {
    CTempSandbox sandbox;
    const std::string root = sandbox.Root();
    const std::string file = root + "/" + INSTANCE_LOCK_PREFIX + "a";
    std::string error, machine;
    {
        CUploadServer a;
        ASSERT_TRUE(a.Start(TestServerOptions(root, "a"), error)) << error;
        const std::string record = ReadFile(file);
        ASSERT_EQ(record.compare(0, 13, "zelkor-lease "), 0) << record;
        machine = record.substr(13, record.find(' ', 13) - 13);
    }
    EXPECT_EQ(ReadFile(file), "zelkor-lease free\n");

    // As a killed instance leaves it: a record of this machine naming a process that is gone.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    WriteFile(file, "zelkor-lease " + machine + " " + std::to_string(gone) + " 1 .zelkor-tmp-.instance-a 9\n");
    const auto start = std::chrono::steady_clock::now();
    CUploadServer restarted;
    ASSERT_TRUE(restarted.Start(TestServerOptions(root, "a"), error)) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, LEASE_EXPIRY) << "it watched the record of a dead process";
}

TEST(Lease, ARecordOfAnotherMachineThatStopsChangingIsTakenOverOnceItExpires) {
    CTempSandbox sandbox;
    const std::string root = sandbox.Root();
    const std::string file = root + "/" + INSTANCE_LOCK_PREFIX + "a";
    WriteFile(file, ForeignRecord(7));  // its holder's machine went down
    const auto start = std::chrono::steady_clock::now();
    CUploadServer a;
    std::string error;
    ASSERT_TRUE(a.Start(TestServerOptions(root, "a"), error)) << error;
    EXPECT_GE(std::chrono::steady_clock::now() - start, LEASE_EXPIRY) << "taken before it expired";
    EXPECT_NE(ReadFile(file), ForeignRecord(7));
}

TEST(Lease, AnInstanceWhoseRecordAnotherProcessRewroteStopsTakingUploads) {
    CTempSandbox sandbox;
    const std::string root = sandbox.Root();
    CUploadServer a;
    std::string error;
    ASSERT_TRUE(a.Start(TestServerOptions(root, "a"), error)) << error;
    auto run = std::async(std::launch::async, [&] { a.Run(); });
    CTestClient before;
    ASSERT_TRUE(before.Connect(a.Port()));
    EXPECT_EQ(before.Upload("", "one.txt", "first").Status(), UPSTAT_OK);

    WriteFile(root + "/" + INSTANCE_LOCK_PREFIX + "a", ForeignRecord(1));
    ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "still serving";
    EXPECT_TRUE(a.LeaseLost());
    EXPECT_NE(a.HealthProblem(), "");
    // A connection still queued on the socket gets no answer, and nothing is stored.
    CTestClient after;
    if (after.Connect(a.Port())) {
        after.SetFile("", "two.txt", 6);
        const CReply reply = after.SendAnnounce() ? after.Receive(1000) : CReply{};
        EXPECT_LE(reply.nReceived, 0) << "answered after the lease was lost";
    }
    EXPECT_EQ(ReadFile(root + "/two.txt"), "");
    // The stranger's record stays: a stop that lost its lease does not mark it free.
    EXPECT_EQ(ReadFile(root + "/" + INSTANCE_LOCK_PREFIX + "a"), ForeignRecord(1));
}
