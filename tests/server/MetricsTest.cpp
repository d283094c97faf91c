// The metrics endpoint of the real binary: the scrape passes promtool and counts a known
// set of uploads exactly; /healthz follows the root and the accept loop.
#include "server/NetAddress.h"
#include "tests/server/MetricsScrape.h"
#include "tests/server/ServerFixture.h"
#include "tests/server/ServerProcess.h"
#include "tests/server/TestClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <sys/wait.h>

using namespace zelkor;
using namespace zelkor::test;

namespace {

// promtool's verdict on a scrape: its exit status and what it printed.
int PromtoolCheck(const std::string& scrapeFile, std::string& output) {
    // Stderr is merged into the pipe so that promtool's complaints reach the failure message. The
    // path stands in single quotes and must not contain one itself.
    const std::string command = std::string(ZELKOR_PROMTOOL) + " check metrics < '" + scrapeFile + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // pclose returns a wait status, not an exit code. A promtool killed by a signal gives -1, and
    // one the shell cannot find gives the shell's 127, so neither passes for a clean verdict of 0.
    int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(ServerMetrics, ScrapePassesPromtoolAndCountsAKnownSetOfUploads) {
    CTempSandbox sandbox;
    CServerProcess server({"--root", sandbox.Root(), "--port", "0", "--metrics", "127.0.0.1:0", "--max-clients", "2",
                           "--max-file-size", "1000000"},
                          sandbox.Dir() + "/err");
    const int port = server.ReadListeningPort(10000);
    const int metrics = server.ReadPortLine("metrics", 10000);
    ASSERT_GT(port, 0);
    ASSERT_GT(metrics, 0);

    const std::string big = Pattern(200000, 1);
    CTestClient a;
    ASSERT_TRUE(a.Connect(port));
    EXPECT_EQ(a.Upload("/m", "a.bin", big).Status(), UPSTAT_OK);           // stored
    EXPECT_EQ(a.Upload("/m", "b.bin", "x").Status(), UPSTAT_OK);           // stored
    a.SetFile("/m", "a.bin", static_cast<std::int32_t>(big.size()));       // kept as a copy
    ASSERT_TRUE(a.SendAnnounce());
    EXPECT_EQ(a.Receive().Status(), UPSTAT_EXISTS);
    ASSERT_TRUE(a.SendAnnounce(UPMODE_COPY));
    EXPECT_EQ(a.Receive().Status(), UPSTAT_OK);
    ASSERT_TRUE(a.SendBlocks(big));
    ASSERT_TRUE(a.SendEnd());
    EXPECT_EQ(a.Receive().Status(), UPSTAT_OK);
    a.SetFile("/m", "b.bin", 1);                                           // skipped
    ASSERT_TRUE(a.SendAnnounce());
    EXPECT_EQ(a.Receive().Status(), UPSTAT_EXISTS);
    ASSERT_TRUE(a.SendAnnounce(UPMODE_SKIP));
    EXPECT_EQ(a.Receive().Status(), UPSTAT_OK);
    a.SetFile("/m", "c.bin", 100);                                         // cancelled
    ASSERT_TRUE(a.SendAnnounce());
    EXPECT_EQ(a.Receive().Status(), UPSTAT_OK);
    ASSERT_TRUE(a.SendBlock(0, big.data(), 50));
    ASSERT_TRUE(a.SendCancel());
    EXPECT_EQ(a.Receive().Status(), UPSTAT_OK);
    EXPECT_EQ(a.Upload("/m", "..\\x.bin", "x").Status(), SRVSTAT_BAD_NAME);  // refused, status 2
    EXPECT_EQ(a.Upload("/m", "huge.bin", std::string(1000001, 'h')).Status(), SRVSTAT_TOO_LARGE);
    a.SetFile("/m", "d.bin", 10);                                          // failed, status 6
    ASSERT_TRUE(a.SendAnnounce());
    EXPECT_EQ(a.Receive().Status(), UPSTAT_OK);
    ASSERT_TRUE(a.SendBlock(0, big.data(), 5));
    ASSERT_TRUE(a.SendEnd());
    EXPECT_EQ(a.Receive().Status(), SRVSTAT_BAD_DATA);

    CTestClient b;                                                         // in flight, then cut
    ASSERT_TRUE(b.Connect(port));
    b.SetFile("/m", "e.bin", 100000);
    ASSERT_TRUE(b.SendAnnounce());
    EXPECT_EQ(b.Receive().Status(), UPSTAT_OK);
    ASSERT_TRUE(b.SendBlock(0, big.data(), 65536));
    CTestClient over;                                                      // over --max-clients 2
    ASSERT_TRUE(over.Connect(port));
    EXPECT_TRUE(over.WaitClosed(5000));

    CSamples during = Scrape(metrics);
    EXPECT_EQ(during["zelkor_connections_active"], 2);
    EXPECT_EQ(during["zelkor_files_in_flight"], 1);
    b.Close();
    a.Close();
    ASSERT_TRUE(WaitForSample(metrics, "zelkor_connections_active", 0, 5000));

    CTestClient wrong;                                                     // wrong access code, status 1
    ASSERT_TRUE(wrong.Connect(port));
    wrong.SetAccessCode("000000x");
    EXPECT_EQ(wrong.Upload("/m", "w.bin", "w").Status(), SRVSTAT_ACCESS_DENIED);
    wrong.Close();
    ASSERT_TRUE(WaitForSample(metrics, "zelkor_connections_active", 0, 5000));

    CHttpResponse response = HttpGet(metrics, "/metrics");
    ASSERT_EQ(response.status, 200);
    WriteFile(sandbox.Dir() + "/scrape.txt", response.body);
    std::string verdict;
    EXPECT_EQ(PromtoolCheck(sandbox.Dir() + "/scrape.txt", verdict), 0) << verdict << response.body;

    CSamples after = ParseSamples(response.body);
    const struct {
        const char* series;
        double value;
    } expected[] = {
        {"zelkor_connections_accepted_total", 3},
        {"zelkor_connections_refused_total{reason=\"client_cap\"}", 1},
        {"zelkor_connections_refused_total{reason=\"allow\"}", 0},
        {"zelkor_connections_refused_total{reason=\"per_address_cap\"}", 0},
        {"zelkor_connections_refused_total{reason=\"backoff\"}", 0},
        {"zelkor_connections_active", 0},
        {"zelkor_files_in_flight", 0},
        {"zelkor_files_total{outcome=\"stored\"}", 2},
        {"zelkor_files_total{outcome=\"copy\"}", 1},
        {"zelkor_files_total{outcome=\"skipped\"}", 1},
        {"zelkor_files_total{outcome=\"cancelled\"}", 1},
        {"zelkor_files_total{outcome=\"failed\"}", 1},
        {"zelkor_files_total{outcome=\"discarded\"}", 1},
        {"zelkor_stored_bytes_total", 400001},
        {"zelkor_refusals_total{status=\"1\"}", 1},
        {"zelkor_refusals_total{status=\"2\"}", 1},
        {"zelkor_refusals_total{status=\"3\"}", 0},
        {"zelkor_refusals_total{status=\"5\"}", 1},
        {"zelkor_refusals_total{status=\"6\"}", 1},
        {"zelkor_refusals_total{status=\"7\"}", 0},
        {"zelkor_wrong_access_codes_total", 1},
        {"zelkor_file_size_bytes_count", 3},
        {"zelkor_file_size_bytes_sum", 400001},
        {"zelkor_file_size_bytes_bucket{le=\"1024\"}", 1},
        {"zelkor_file_size_bytes_bucket{le=\"65536\"}", 1},
        {"zelkor_file_size_bytes_bucket{le=\"262144\"}", 3},
        {"zelkor_file_size_bytes_bucket{le=\"+Inf\"}", 3},
        {"zelkor_file_duration_seconds_count", 3},
        {"zelkor_file_duration_seconds_bucket{le=\"+Inf\"}", 3},
    };
    for (const auto& e : expected) {
        auto it = after.find(e.series);
        ASSERT_NE(it, after.end()) << e.series << "\n" << response.body;
        EXPECT_EQ(it->second, e.value) << e.series;
    }
    EXPECT_GT(after["zelkor_file_duration_seconds_sum"], 0);
    EXPECT_EQ(HttpGet(metrics, "/other").status, 404);

    // The build and the process.
    EXPECT_EQ(after["zelkor_build_info{version=\"" ZELKOR_VERSION "\"}"], 1);
    const double now = static_cast<double>(std::time(nullptr));
    EXPECT_GT(after["process_start_time_seconds"], now - 600);
    EXPECT_LE(after["process_start_time_seconds"], now + 1);
    EXPECT_GE(after["process_open_fds"], 5);  // stdio, the listener, the root and its lock, the metrics socket
    EXPECT_GT(after["process_max_fds"], after["process_open_fds"]);
    EXPECT_GE(after["process_threads"], 2);   // main and the HTTP endpoint's
    EXPECT_GT(after["process_resident_memory_bytes"], 1e6);
    EXPECT_GT(after["process_virtual_memory_bytes"], after["process_resident_memory_bytes"]);
    EXPECT_GT(after.count("process_cpu_seconds_total"), 0u);
}

using ServerHealth = ServerFixture;

TEST_F(ServerHealth, HealthzIs200WhileServingAnd503WithoutARootOrOnceStopping) {
    CServerOptions options;
    options.metricsAddress = "127.0.0.1";
    options.metricsPort = 0;
    StartServer(options);
    const std::string address = m_server->MetricsAddress();
    // The port is the text after the last colon; searching from the end also copes with an address
    // that has colons itself.
    const int metrics = std::atoi(address.c_str() + address.rfind(':') + 1);
    ASSERT_GT(metrics, 0);

    CHttpResponse healthy = HttpGet(metrics, "/healthz");
    EXPECT_EQ(healthy.status, 200);
    EXPECT_EQ(healthy.body, "ok\n");

    // A root that was removed under the server takes no more files.
    ASSERT_EQ(::rmdir(m_sandbox.Root().c_str()), 0);
    // The folder could be removed with rmdir because nothing had been uploaded to it, and the same
    // running server now has to change its answer.
    CHttpResponse gone = HttpGet(metrics, "/healthz");
    EXPECT_EQ(gone.status, 503);
    EXPECT_NE(gone.body.find("root does not take files"), std::string::npos) << gone.body;
    ASSERT_EQ(::mkdir(m_sandbox.Root().c_str(), 0755), 0);
    EXPECT_EQ(HttpGet(metrics, "/healthz").status, 503) << "the server still holds the removed folder";

    // Stop and join end the serving while the server object, and with it the endpoint, lives on
    // until the reset below. The removed root would be a reason for 503 as well, so the exact body
    // shows that stopping is reported first.
    m_server->Stop();
    m_thread.join();
    CHttpResponse stopping = HttpGet(metrics, "/healthz");
    EXPECT_EQ(stopping.status, 503);
    EXPECT_EQ(stopping.body, "not accepting connections\n");
    m_server.reset();
}

using ServerRefusalMetrics = ServerFixture;

namespace {

// One connection from first is served (an upload proves its slot is taken) while one from
// second is closed by the server.
void HoldOneThenConnect(int port, const char* first, const char* second) {
    // Both clients share the function's scope, so the first is still connected while the second
    // waits to be closed.
    CTestClient held, refused;
    ASSERT_TRUE(held.Connect(port, first));
    EXPECT_EQ(held.Upload("/", "held.bin", "x").Status(), UPSTAT_OK);
    ASSERT_TRUE(refused.Connect(port, second));
    EXPECT_TRUE(refused.WaitClosed(5000));
}

}  // namespace

// Each reason a connection is closed before any read has its own counter; the other
// reasons and the other addresses stay at zero.
TEST_F(ServerRefusalMetrics, EachRefusalIsCountedUnderItsReason) {
    // Lambdas without captures convert to these plain function pointers. One changes the options
    // before the server starts, the other runs against its port afterwards.
    struct Case {
        const char* reason;
        void (*configure)(CServerOptions&);
        void (*provoke)(int port);
    } cases[] = {
        {"allow",
         [](CServerOptions& o) {
             CAddressRange only;
             std::string error;
             ASSERT_TRUE(ParseAddressRange("127.0.0.2/32", only, error)) << error;
             o.allow.push_back(only);
         },
         [](int port) {
             CTestClient outside;
             ASSERT_TRUE(outside.Connect(port, "127.0.0.3"));
             EXPECT_TRUE(outside.WaitClosed(5000));
         }},
        {"per_address_cap", [](CServerOptions& o) { o.maxClientsPerAddress = 1; },
         [](int port) { HoldOneThenConnect(port, "127.0.0.4", "127.0.0.4"); }},
        {"client_cap", [](CServerOptions& o) { o.maxClients = 1; },
         [](int port) { HoldOneThenConnect(port, "127.0.0.5", "127.0.0.6"); }},
        {"backoff", [](CServerOptions&) {},
         [](int port) {
             // Each guess uses a new connection and waits for the server to close it, so the
             // failures are complete, one after another, before the fourth connection is tried.
             for (int i = 0; i < 3; ++i) {  // three wrong codes start the back-off
                 CTestClient guesser;
                 ASSERT_TRUE(guesser.Connect(port, "127.0.0.7"));
                 guesser.SetAccessCode("wrong" + std::to_string(i));
                 guesser.Upload("/", "g.bin", "g");
                 EXPECT_TRUE(guesser.WaitClosed(5000));
             }
             // This client sends nothing before it is closed, so the refusal depends on its
             // address and not on a code.
             CTestClient held;
             ASSERT_TRUE(held.Connect(port, "127.0.0.7"));
             EXPECT_TRUE(held.WaitClosed(5000));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Each case gets new options and a new server, so its counters start at zero and the
        // expected value is exactly 1.
        CServerOptions options;
        options.metricsAddress = "127.0.0.1";
        c.configure(options);
        StartServer(options);
        const std::string address = m_server->MetricsAddress();
        const int metrics = std::atoi(address.c_str() + address.rfind(':') + 1);
        c.provoke(m_server->Port());
        const std::string series = std::string("zelkor_connections_refused_total{reason=\"") + c.reason + "\"}";
        // The client may see its connection closed before the counter has changed, hence a wait
        // and not a single scrape.
        EXPECT_TRUE(WaitForSample(metrics, series, 1, 5000)) << HttpGet(metrics, "/metrics").body;
        CSamples samples = Scrape(metrics);
        // The reason no_thread has no case that provokes it; it is listed so that none of the four
        // cases may raise it.
        for (const char* other : {"allow", "per_address_cap", "client_cap", "backoff", "no_thread"}) {
            if (std::string(other) == c.reason) continue;
            EXPECT_EQ(samples[std::string("zelkor_connections_refused_total{reason=\"") + other + "\"}"], 0) << other;
        }
        StopServer();
    }
}

// The endpoint's thread ends at once with the server; the exit must not wait for it.
TEST(ServerMetrics, SigtermEndsTheServerWithItsEndpointWithinASecond) {
    CTempSandbox sandbox;
    CServerProcess server({"--root", sandbox.Root(), "--port", "0", "--metrics", "127.0.0.1:0"}, sandbox.Dir() + "/err");
    ASSERT_GT(server.ReadListeningPort(10000), 0);
    const int metrics = server.ReadPortLine("metrics", 10000);
    // A request is answered before the clock starts, so the time measured is that of stopping an
    // endpoint already in use.
    ASSERT_EQ(HttpGet(metrics, "/healthz").status, 200);
    const auto signalled = std::chrono::steady_clock::now();
    server.Signal(SIGTERM);
    // The limit of 1000 ms is below civetweb's two-second poll, so an exit that waited out a full
    // poll would fail here.
    EXPECT_EQ(server.Wait(1000), 0) << "still running a second after SIGTERM";
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
    // Printed for information; the limit in the wait above decides the result.
    std::printf("exit %lld ms after SIGTERM\n", static_cast<long long>(ms));
}
