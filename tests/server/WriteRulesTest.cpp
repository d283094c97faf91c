// The site's write rules against a real server over loopback: --max-file-size, the quota
// of bytes and files, --no-replace. Each refusal has the protocol's status, leaves the root
// as it was, is counted under its rule and logged with its reason.
#include "server/WriteRules.h"
#include "tests/server/MetricsScrape.h"
#include "tests/server/ServerFixture.h"
#include "tests/server/ServerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace zelkor;
using namespace zelkor::test;

namespace {

class WriteRulesFixture : public ServerFixture {
protected:
    void SetUp() override {}
    // Starts the server with the rules and metrics on a free port.
    void Start(CServerOptions options) {
        options.metricsAddress = "127.0.0.1";
        StartServer(options);
        const std::string address = m_server->MetricsAddress();
        m_metricsPort = std::atoi(address.c_str() + address.rfind(':') + 1);
    }
    double Refusals(const char* rule) {
        return Scrape(m_metricsPort)[std::string("zelkor_write_refusals_total{rule=\"") + rule + "\"}"];
    }
    int m_metricsPort = 0;
};

using ServerWriteRules = WriteRulesFixture;

}  // namespace

TEST_F(ServerWriteRules, MaxFileSizeRefusesALargerFileWithStatus5) {
    CServerOptions options;
    options.maxFileSize = 1000;
    Start(options);
    CTestClient client;
    Connect(client);
    EXPECT_EQ(client.Upload("/", "at.bin", std::string(1000, 'a')).Status(), UPSTAT_OK);
    EXPECT_EQ(client.Upload("/", "over.bin", std::string(1001, 'o')).Status(), SRVSTAT_TOO_LARGE);
    EXPECT_FALSE(Exists("over.bin"));
    EXPECT_EQ(Refusals("max_file_size"), 1);
    EXPECT_EQ(Refusals("quota_bytes"), 0);
}

// The quota counts what the root held at the start, then every stored file, less what a
// replacement took away; a file that would pass it is refused at its announce, before any
// block, so nothing of it is written. Files reserved by uploads under way count too.
TEST_F(ServerWriteRules, QuotaOfBytesCountsTheRootAndRefusesAFileOverItAtItsAnnounce) {
    WriteFile(m_sandbox.Root() + "/old.bin", std::string(100, 'x'));
    ASSERT_EQ(::mkdir((m_sandbox.Root() + "/deep").c_str(), 0755), 0);
    WriteFile(m_sandbox.Root() + "/deep/older.bin", std::string(100, 'y'));
    CServerOptions options;
    options.quotaBytes = 1000;
    Start(options);
    EXPECT_EQ(Scrape(m_metricsPort)["zelkor_root_used_bytes"], 200);

    CTestClient client;
    Connect(client);
    EXPECT_EQ(client.Upload("/", "a.bin", std::string(600, 'a')).Status(), UPSTAT_OK);  // 800 of 1000
    // 201 more is one too many: refused at the announce, with the protocol's size status.
    client.SetFile("/", "b.bin", 201);
    ASSERT_TRUE(client.SendAnnounce());
    EXPECT_EQ(client.Receive().Status(), SRVSTAT_TOO_LARGE);
    EXPECT_EQ(client.Upload("/", "b.bin", std::string(200, 'b')).Status(), UPSTAT_OK);  // exactly 1000
    // A replacement counts only what it adds: 600 -> 600 fits, 600 -> 601 does not.
    EXPECT_EQ(client.Upload("/", "a.bin", std::string(600, 'A')).Status(), UPSTAT_OK);
    EXPECT_EQ(client.Upload("/", "a.bin", std::string(601, 'A')).Status(), SRVSTAT_TOO_LARGE);
    EXPECT_EQ(Stored("a.bin"), std::string(600, 'A'));
    // A copy beside an existing file adds all of it: refused at its (second) announce,
    // which the control does not read, so its end carries the refusal.
    client.SetFile("/", "b.bin", 1);
    ASSERT_TRUE(client.SendAnnounce());
    EXPECT_EQ(client.Receive().Status(), UPSTAT_EXISTS);
    ASSERT_TRUE(client.SendAnnounce(UPMODE_COPY));
    EXPECT_EQ(client.Receive().Status(), SRVSTAT_TOO_LARGE);
    ASSERT_TRUE(client.SendBlocks("c"));
    ASSERT_TRUE(client.SendEnd());
    EXPECT_EQ(client.Receive().Status(), SRVSTAT_TOO_LARGE);
    EXPECT_FALSE(Exists("b (1).bin"));
    EXPECT_TRUE(NoTemporaryLeft());

    CSamples samples = Scrape(m_metricsPort);
    EXPECT_EQ(samples["zelkor_write_refusals_total{rule=\"quota_bytes\"}"], 3);
    EXPECT_EQ(samples["zelkor_root_used_bytes"], 1000);
    EXPECT_EQ(samples["zelkor_root_used_files"], 4);
    EXPECT_EQ(samples["zelkor_refusals_total{status=\"5\"}"], 4);  // the copy's second announce and its end
}

TEST_F(ServerWriteRules, UploadsUnderWayReserveTheirBytes) {
    CServerOptions options;
    options.quotaBytes = 1000;
    Start(options);
    CTestClient first, second;
    Connect(first);
    Connect(second);
    first.SetFile("/", "first.bin", 600);
    ASSERT_TRUE(first.SendAnnounce());
    EXPECT_EQ(first.Receive().Status(), UPSTAT_OK);
    EXPECT_EQ(second.Upload("/", "second.bin", std::string(600, 's')).Status(), SRVSTAT_TOO_LARGE);
    // A cancel gives the reservation back.
    ASSERT_TRUE(first.SendCancel());
    EXPECT_EQ(first.Receive().Status(), UPSTAT_OK);
    EXPECT_EQ(second.Upload("/", "second.bin", std::string(600, 's')).Status(), UPSTAT_OK);
}

// Files taken away from the root (by the site, after its hook) are seen again when the
// quota would refuse a file: the root is counted afresh, at most once a second.
TEST_F(ServerWriteRules, QuotaCountsTheRootAgainBeforeItRefuses) {
    CServerOptions options;
    options.quotaBytes = 1000;
    Start(options);
    CTestClient client;
    Connect(client);
    EXPECT_EQ(client.Upload("/", "a.bin", std::string(900, 'a')).Status(), UPSTAT_OK);
    ASSERT_EQ(::unlink((m_sandbox.Root() + "/a.bin").c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // past the once-a-second limit
    EXPECT_EQ(client.Upload("/", "b.bin", std::string(900, 'b')).Status(), UPSTAT_OK);
    EXPECT_EQ(Scrape(m_metricsPort)["zelkor_root_used_bytes"], 900);
}

TEST_F(ServerWriteRules, QuotaOfFilesCountsNewNamesNotReplacements) {
    WriteFile(m_sandbox.Root() + "/old.bin", "o");
    CServerOptions options;
    options.quotaFiles = 2;
    Start(options);
    CTestClient client;
    Connect(client);
    EXPECT_EQ(client.Upload("/", "new.bin", "n").Status(), UPSTAT_OK);
    EXPECT_EQ(client.Upload("/", "third.bin", "t").Status(), SRVSTAT_TOO_LARGE);
    EXPECT_EQ(client.Upload("/", "old.bin", "replaced").Status(), UPSTAT_OK);
    EXPECT_EQ(Stored("old.bin"), "replaced");
    EXPECT_FALSE(Exists("third.bin"));
    EXPECT_EQ(Refusals("quota_files"), 1);
}

// An existing name is refused at the announce (status 2, no replace question); a name
// that another upload takes while this one runs is refused at the end, and what that
// other upload stored stays.
TEST_F(ServerWriteRules, NoReplaceNeverReplacesAStoredFile) {
    CServerOptions options;
    options.noReplace = true;
    Start(options);
    CTestClient client, other;
    Connect(client);
    Connect(other);
    EXPECT_EQ(client.Upload("/d", "a.txt", "first").Status(), UPSTAT_OK);
    EXPECT_EQ(client.Upload("/d", "a.txt", "second").Status(), SRVSTAT_BAD_NAME);
    EXPECT_EQ(Stored("d/a.txt"), "first");

    client.SetFile("/d", "race.txt", 4);
    ASSERT_TRUE(client.SendAnnounce());
    EXPECT_EQ(client.Receive().Status(), UPSTAT_OK);
    ASSERT_TRUE(client.SendBlocks("mine"));
    EXPECT_EQ(other.Upload("/d", "race.txt", "theirs").Status(), UPSTAT_OK);
    ASSERT_TRUE(client.SendEnd());
    EXPECT_EQ(client.Receive().Status(), SRVSTAT_BAD_NAME);
    EXPECT_EQ(Stored("d/race.txt"), "theirs");
    EXPECT_TRUE(NoTemporaryLeft());
    EXPECT_EQ(Refusals("no_replace"), 2);
}

// The real binary logs each refusal with its rule.
TEST(ServerWriteRulesLog, EachRefusalIsLoggedWithItsRule) {
    CTempSandbox sandbox;
    CServerProcess server({"--root", sandbox.Root(), "--port", "0", "--no-replace", "--quota-bytes", "100",
                           "--quota-files", "2", "--max-file-size", "50"},
                          sandbox.Dir() + "/err");
    const int port = server.ReadListeningPort(10000);
    ASSERT_GT(port, 0);
    CTestClient client;
    ASSERT_TRUE(client.Connect(port));
    EXPECT_EQ(client.Upload("/", "a.txt", std::string(40, 'a')).Status(), UPSTAT_OK);
    EXPECT_EQ(client.Upload("/", "a.txt", "again").Status(), SRVSTAT_BAD_NAME);
    EXPECT_EQ(client.Upload("/", "big.txt", std::string(51, 'b')).Status(), SRVSTAT_TOO_LARGE);
    EXPECT_EQ(client.Upload("/", "b.txt", std::string(50, 'b')).Status(), UPSTAT_OK);
    EXPECT_EQ(client.Upload("/", "c.txt", std::string(20, 'c')).Status(), SRVSTAT_TOO_LARGE);  // 110 bytes
    EXPECT_EQ(client.Upload("/", "d.txt", "d").Status(), SRVSTAT_TOO_LARGE);                   // a third file
    client.Close();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(5000), 0);
    const std::string log = ReadFile(sandbox.Dir() + "/err");
    for (const char* line : {"file \"/|a.txt\" 5 bytes: refused (exists, --no-replace)",
                             "file \"/|big.txt\" 51 bytes: refused (size above --max-file-size)",
                             "file \"/|c.txt\" 20 bytes: refused (over --quota-bytes)",
                             "file \"/|d.txt\" 1 bytes: refused (over --quota-files)"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}
