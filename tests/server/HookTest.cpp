// The stored-file hook of the real binary with real scripts: the events' order and
// content after a known set of uploads, a hook that hangs, one that fails, a full queue,
// and a stop while a hook hangs. No upload waits for a hook or fails because of one.
#include "server/UploadSession.h"
#include "tests/server/MetricsScrape.h"
#include "tests/server/ServerProcess.h"
#include "tests/server/TestClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace zelkor;
using namespace zelkor::test;

namespace {

constexpr char kEnvAccessCode[] = "H00k5ecret";

// A hook script in the sandbox; the command gives it the sandbox folder as $1.
std::string WriteHook(const CTempSandbox& sandbox, const std::string& body) {
    const std::string path = sandbox.Dir() + "/hook.sh";
    WriteFile(path, "#!/bin/sh\nD=\"$1\"\n" + body);
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    return path + " " + sandbox.Dir();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Waits until the file has count lines (or the time is up) and returns its lines.
std::vector<std::string> WaitForLines(const std::string& path, std::size_t count, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::string> lines;
    while ((lines = Lines(ReadFile(path))).size() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return lines;
}

// Running, and not a zombie waiting for a parent that may never reap it.
bool Alive(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The server with its hook and metrics; ports read from its first lines.
struct CHookedServer {
    CHookedServer(const CTempSandbox& sandbox, const std::string& hook, std::vector<std::string> extra)
        : process(Args(sandbox, hook, std::move(extra)), sandbox.Dir() + "/err", kEnvAccessCode) {
        port = process.ReadListeningPort(10000);
        metrics = process.ReadPortLine("metrics", 10000);
    }
    static std::vector<std::string> Args(const CTempSandbox& sandbox, const std::string& hook,
                                         std::vector<std::string> extra) {
        std::vector<std::string> args = {"--root", sandbox.Root(), "--port", "0", "--metrics", "127.0.0.1:0",
                                         "--on-stored", hook};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    CServerProcess process;
    int port = -1, metrics = -1;
};

}  // namespace

TEST(ServerHook, EventsComeInOrderWithTheirContentAndNeverTheAccessCode) {
    CTempSandbox sandbox;
    const std::string hook = WriteHook(sandbox, "cat >> \"$D/events\"\nenv >> \"$D/environment\"\n");
    CHookedServer server(sandbox, hook, {"--shared-root", "hk"});
    ASSERT_GT(server.port, 0);
    CTestClient client;
    client.SetAccessCode(kEnvAccessCode);
    ASSERT_TRUE(client.Connect(server.port));
    EXPECT_EQ(client.Upload("/in", "a.txt", "one").Status(), UPSTAT_OK);   // stored
    EXPECT_EQ(client.Upload("/in", "a.txt", "twos").Status(), UPSTAT_OK);  // exists, then blocks: replaced
    client.SetFile("/in", "a.txt", 5);                                     // kept beside: a copy
    ASSERT_TRUE(client.SendAnnounce());
    EXPECT_EQ(client.Receive().Status(), UPSTAT_EXISTS);
    ASSERT_TRUE(client.SendAnnounce(UPMODE_COPY));
    EXPECT_EQ(client.Receive().Status(), UPSTAT_OK);
    ASSERT_TRUE(client.SendBlocks("three"));
    ASSERT_TRUE(client.SendEnd());
    EXPECT_EQ(client.Receive().Status(), UPSTAT_OK);
    client.SetFile("/in", "a.txt", 1);                                     // skipped: no event
    ASSERT_TRUE(client.SendAnnounce());
    EXPECT_EQ(client.Receive().Status(), UPSTAT_EXISTS);
    ASSERT_TRUE(client.SendAnnounce(UPMODE_SKIP));
    EXPECT_EQ(client.Receive().Status(), UPSTAT_OK);
    EXPECT_EQ(client.Upload("/in", "..\\bad.txt", "x").Status(), SRVSTAT_BAD_NAME);  // refused: no event
    client.SetFile("/in", "cut.txt", 100);                                 // cancelled: no event
    ASSERT_TRUE(client.SendAnnounce());
    EXPECT_EQ(client.Receive().Status(), UPSTAT_OK);
    ASSERT_TRUE(client.SendBlock(0, "12345", 5));
    ASSERT_TRUE(client.SendCancel());
    EXPECT_EQ(client.Receive().Status(), UPSTAT_OK);
    // "courseware" (two characters) then \x.txt, in code page 936: stored (and told) as UTF-8.
    EXPECT_EQ(client.Upload("\\", "\xBF\xCE\xBC\xFE\\x.txt", std::string(70000, 'x')).Status(), UPSTAT_OK);

    const std::vector<std::string> lines = WaitForLines(sandbox.Dir() + "/events", 4, 10000);
    ASSERT_EQ(lines.size(), 4u) << ReadFile(sandbox.Dir() + "/err");
    const struct {
        const char* path;
        const char* requested;
        const char* outcome;
        std::int64_t size;
    } expected[] = {
        {"in/a.txt", "in/a.txt", "stored", 3},
        {"in/a.txt", "in/a.txt", "replaced", 4},
        {"in/a (1).txt", "in/a.txt", "copy", 5},
        {"\xE8\xAF\xBE\xE4\xBB\xB6/x.txt", "\xE8\xAF\xBE\xE4\xBB\xB6/x.txt", "stored", 70000},
    };
    const std::regex time("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const nlohmann::json event = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(event["event"], "stored");
        EXPECT_EQ(event["path"], expected[i].path);
        EXPECT_EQ(event["requested"], expected[i].requested);
        EXPECT_EQ(event["outcome"], expected[i].outcome);
        EXPECT_EQ(event["size"], expected[i].size);
        EXPECT_EQ(event["instance"], "hk");
        EXPECT_EQ(event["protocol"], "zelkor");
        EXPECT_EQ(event["client"].get<std::string>().rfind("127.0.0.1:", 0), 0u);
        EXPECT_GE(event["seconds"].get<double>(), 0);
        EXPECT_TRUE(std::regex_match(event["time"].get<std::string>(), time));
        EXPECT_EQ(event.size(), 10u);
    }
    // The hook's environment is the server's less the access code.
    const std::string environment = ReadFile(sandbox.Dir() + "/environment");
    EXPECT_NE(environment.find("PATH="), std::string::npos);
    EXPECT_EQ(environment.find(kEnvAccessCode), std::string::npos);
    EXPECT_EQ(environment.find("ZELKOR_ACCESS_CODE"), std::string::npos);
    EXPECT_TRUE(WaitForSample(server.metrics, "zelkor_hooks_total{result=\"succeeded\"}", 4, 5000));
    server.process.Signal(SIGTERM);
    EXPECT_EQ(server.process.Wait(5000), 0);
    EXPECT_EQ(ReadFile(sandbox.Dir() + "/err").find(kEnvAccessCode), std::string::npos);
}

// A hook that never ends: the uploads are acknowledged while it hangs, it is killed (with
// what it started) at its time-out, the next runs, and SIGTERM still stops the server
// within a second, the events it could not run logged.
TEST(ServerHook, AHookThatHangsIsKilledAtItsTimeOutAndSlowsNothing) {
    CTempSandbox sandbox;
    const std::string hook = WriteHook(sandbox, "echo $$ >> \"$D/pids\"\nsleep 1000 &\necho $! >> \"$D/pids\"\nwait\n");
    // Two seconds: time enough for the three uploads below, even on a busy machine.
    CHookedServer server(sandbox, hook, {"--hook-timeout", "2"});
    ASSERT_GT(server.port, 0);
    CTestClient client;
    client.SetAccessCode(kEnvAccessCode);
    ASSERT_TRUE(client.Connect(server.port));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client.Upload("/", "f" + std::to_string(i), "data").Status(), UPSTAT_OK);
    // All three are stored while the first hook (the shell and its sleep) still runs.
    std::vector<std::string> pids = WaitForLines(sandbox.Dir() + "/pids", 2, 5000);
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_TRUE(Alive(std::stoi(pids[0])));
    EXPECT_TRUE(Alive(std::stoi(pids[1])));
    CSamples early = Scrape(server.metrics);
    EXPECT_EQ(early["zelkor_hooks_total{result=\"timed_out\"}"], 0);
    EXPECT_EQ(early["zelkor_hook_queue_length"], 2);

    EXPECT_TRUE(WaitForSample(server.metrics, "zelkor_hooks_total{result=\"timed_out\"}", 3, 15000))
        << ReadFile(sandbox.Dir() + "/err");
    pids = WaitForLines(sandbox.Dir() + "/pids", 6, 5000);
    ASSERT_EQ(pids.size(), 6u);
    for (const std::string& pid : pids) EXPECT_FALSE(Alive(std::stoi(pid))) << pid;  // each group went

    // Stopping while a hook hangs and two more wait.
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(client.Upload("/", "f" + std::to_string(i), "data").Status(), UPSTAT_OK);
    client.Close();
    pids = WaitForLines(sandbox.Dir() + "/pids", 8, 5000);
    const auto signalled = std::chrono::steady_clock::now();
    server.process.Signal(SIGTERM);
    EXPECT_EQ(server.process.Wait(1000), 0) << "still running a second after SIGTERM";
    std::printf("exit %lld ms after SIGTERM with a hook hanging\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - signalled).count()));
    ASSERT_EQ(pids.size(), 8u);
    EXPECT_FALSE(Alive(std::stoi(pids[6])));
    EXPECT_FALSE(Alive(std::stoi(pids[7])));
    const std::string log = ReadFile(sandbox.Dir() + "/err");
    EXPECT_NE(log.find("on-stored hook for \"f0\" timed out (ran longer than 2.0 s)"), std::string::npos) << log;
    EXPECT_NE(log.find("on-stored hook for \"f3\" killed (server stopping)"), std::string::npos) << log;
    EXPECT_NE(log.find("on-stored hook for \"f4\" not run (server stopping)"), std::string::npos) << log;
    EXPECT_NE(log.find("on-stored hook for \"f5\" not run (server stopping)"), std::string::npos) << log;
}

TEST(ServerHook, AHookThatFailsIsCountedAndLoggedWithItsOutput) {
    CTempSandbox sandbox;
    const std::string hook = WriteHook(sandbox, "echo \"site down for $(head -c 40 | cut -c 3-7)\"\nexit 1\n");
    CHookedServer server(sandbox, hook, {});
    ASSERT_GT(server.port, 0);
    CTestClient client;
    client.SetAccessCode(kEnvAccessCode);
    ASSERT_TRUE(client.Connect(server.port));
    EXPECT_EQ(client.Upload("/", "a.bin", "a").Status(), UPSTAT_OK);
    EXPECT_EQ(client.Upload("/", "b.bin", "b").Status(), UPSTAT_OK);
    EXPECT_TRUE(WaitForSample(server.metrics, "zelkor_hooks_total{result=\"failed\"}", 2, 10000));
    EXPECT_EQ(Scrape(server.metrics)["zelkor_hooks_total{result=\"succeeded\"}"], 0);
    EXPECT_EQ(ReadFile(sandbox.Root() + "/b.bin"), "b");
    const std::string log = ReadFile(sandbox.Dir() + "/err");
    EXPECT_NE(log.find("on-stored hook for \"a.bin\" failed (exit 1): site down for event"),
              std::string::npos)
        << log;
}

// With room for two waiting events, a hook held up makes the fourth to sixth files'
// events drop (each logged); the held hook and the two queued run afterwards, in order.
TEST(ServerHook, AFullQueueDropsEventsAndSaysWhich) {
    CTempSandbox sandbox;
    const std::string hook = WriteHook(sandbox,
                                       "touch \"$D/running\"\n"
                                       "while [ ! -e \"$D/go\" ]; do sleep 0.02; done\n"
                                       "cat >> \"$D/events\"\n");
    CHookedServer server(sandbox, hook, {"--hook-queue", "2"});
    ASSERT_GT(server.port, 0);
    CTestClient client;
    client.SetAccessCode(kEnvAccessCode);
    ASSERT_TRUE(client.Connect(server.port));
    EXPECT_EQ(client.Upload("/", "f1", "1").Status(), UPSTAT_OK);
    struct stat st;
    for (int i = 0; i < 500 && ::stat((sandbox.Dir() + "/running").c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the first event is out of the queue
    for (int i = 2; i <= 6; ++i) EXPECT_EQ(client.Upload("/", "f" + std::to_string(i), "x").Status(), UPSTAT_OK);
    EXPECT_TRUE(WaitForSample(server.metrics, "zelkor_hooks_total{result=\"dropped\"}", 3, 5000));
    EXPECT_EQ(Scrape(server.metrics)["zelkor_hook_queue_length"], 2);
    WriteFile(sandbox.Dir() + "/go", "");
    const std::vector<std::string> lines = WaitForLines(sandbox.Dir() + "/events", 3, 10000);
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(nlohmann::json::parse(lines[i])["path"], "f" + std::to_string(i + 1));
    EXPECT_TRUE(WaitForSample(server.metrics, "zelkor_hooks_total{result=\"succeeded\"}", 3, 5000));
    EXPECT_EQ(Scrape(server.metrics)["zelkor_hook_queue_length"], 0);
    const std::string log = ReadFile(sandbox.Dir() + "/err");
    for (const char* name : {"f4", "f5", "f6"})
        EXPECT_NE(log.find(std::string("on-stored hook for \"") + name + "\" not run (queue full)"), std::string::npos)
            << name << "\n" << log;
    EXPECT_EQ(log.find("on-stored hook for \"f3\" not run"), std::string::npos);
}
