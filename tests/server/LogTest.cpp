// The log of the real binary as a log shipper reads it: one event per line in text or JSON,
// no time stamp of its own under the journal, probes only at debug, never the access code.
#include "server/UploadSession.h"
#include "tests/server/MetricsScrape.h"
#include "tests/server/ServerProcess.h"
#include "tests/server/TestClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <regex>
#include <sstream>
#include <sys/stat.h>

using namespace zelkor;
using namespace zelkor::test;

namespace {

// The server is started with this code and the client sends it, so the secret does pass through
// the process whose log is then searched for it.
const char kCode[] = "log-s3cret";

// A newline at the very end of the text adds no entry, while an empty line in the middle becomes
// an empty string, which the JSON branch of the test would report as unparsable.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The three flags become the command line and environment of one run, and the checks on the log
// branch on the same flags, so a case states both the setup and what to expect.
struct CLogCase {
    const char* title;
    bool json;
    bool journal;
    bool debug;
};

// Runs the server through a fixed set of events and returns its log.
std::string LogOfKnownEvents(const CLogCase& c, CTempSandbox& sandbox) {
    // The file has to exist before the server starts: its device and inode go into the environment
    // the process is launched with.
    const std::string errFile = sandbox.Dir() + "/err";
    WriteFile(errFile, "");
    std::vector<std::string> env;
    struct stat st;
    EXPECT_EQ(::stat(errFile.c_str(), &st), 0);
    // The stream systemd would name; a stream that is not stderr must not count.
    const unsigned long long inode = static_cast<unsigned long long>(st.st_ino) + (c.journal ? 0 : 1);
    // The form is device, colon, inode in decimal. With device 2049 and inode 77 a journal case
    // passes "2049:77", which names stderr itself; the other cases pass "2049:78", so the variable
    // is set but does not match.
    env.push_back("JOURNAL_STREAM=" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
                  std::to_string(inode));
    std::vector<std::string> args = {"--root", sandbox.Root(), "--port", "0", "--metrics", "127.0.0.1:0"};
    if (c.json) args.insert(args.end(), {"--log-format", "json"});
    if (c.debug) args.insert(args.end(), {"--log-level", "debug"});
    CServerProcess server(args, errFile, kCode, {}, env);
    // Both listeners were asked for port 0, so the ports the system chose have to be read back
    // before a client can connect.
    const int port = server.ReadListeningPort(10000);
    const int metrics = server.ReadPortLine("metrics", 10000);
    EXPECT_GT(port, 0);
    EXPECT_GT(metrics, 0);

    CTestClient probe;  // what a balancer's TCP check does
    EXPECT_TRUE(probe.Connect(port));
    probe.Close();
    CTestClient client;
    EXPECT_TRUE(client.Connect(port));
    client.SetAccessCode(kCode);
    // From here the client leaves one file of each outcome in the log: stored, refused, then
    // discarded. The test looks for these sizes and names again.
    EXPECT_EQ(client.Upload("/in", "stored.bin", Pattern(300000, 2)).Status(), UPSTAT_OK);
    EXPECT_EQ(client.Upload("/in", "..\\bad.bin", "x").Status(), SRVSTAT_BAD_NAME);
    // The upload is sent step by step because it must stay unfinished: 200000 bytes are announced,
    // one block of 65536 follows, and the connection closes.
    client.SetFile("/in", "cut.bin", 200000);
    EXPECT_TRUE(client.SendAnnounce());
    EXPECT_EQ(client.Receive().Status(), UPSTAT_OK);
    EXPECT_TRUE(client.SendBlock(0, Pattern(65536, 3).data(), 65536));
    client.Close();
    // Both waits come before SIGTERM so that the server has seen the two connections end by
    // themselves. Otherwise the stop could end the upload first, and its reason would not be
    // "closed by client".
    EXPECT_TRUE(WaitForSample(metrics, "zelkor_connections_accepted_total", 2, 5000));
    EXPECT_TRUE(WaitForSample(metrics, "zelkor_connections_active", 0, 5000));
    server.Signal(SIGTERM);
    // The log is read after the process has exited, so lines written during shutdown are in it
    // too.
    EXPECT_EQ(server.Wait(5000), 0);
    return ReadFile(errFile);
}

}  // namespace

TEST(ServerLog, OneParsableEventPerLineInEachFormat) {
    const CLogCase cases[] = {
        {"text", false, false, false},
        {"text under the journal", false, true, false},
        {"json", true, false, false},
        {"json under the journal, debug", true, true, true},
    };
    // Matches a prefix such as "2026-01-02T03:04:05Z " with its trailing space. The anchor keeps a
    // time further along in a line from counting.
    const std::regex stamp("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ ");
    for (const CLogCase& c : cases) {
        SCOPED_TRACE(c.title);
        CTempSandbox sandbox;
        const std::string log = LogOfKnownEvents(c, sandbox);
        // The search covers the whole text before it is split, so it holds for both formats and
        // for lines the checks below pass over.
        EXPECT_EQ(log.find(kCode), std::string::npos) << "the access code is never logged";
        const std::vector<std::string> lines = Lines(log);
        ASSERT_FALSE(lines.empty());

        int connectionEnds = 0, debugLines = 0;
        bool stored = false, refused = false, cut = false;
        for (const std::string& line : lines) {
            if (!c.json) {
                EXPECT_EQ(std::regex_search(line, stamp), !c.journal) << line;
                connectionEnds += line.find("connection ended") != std::string::npos;
                // The pattern ends with an anchor, so nothing may follow the rate. The stored name
                // appears without its leading slash, unlike the refused one below.
                stored = stored || std::regex_search(line, std::regex("127\\.0\\.0\\.1:\\d+ file \"in/stored\\.bin\" "
                                                                      "300000 bytes: stored in \\d+\\.\\d{3} s, "
                                                                      "\\d+\\.\\d MB/s$"));
                // A refused name is logged as received: path, bar, name. The backslash shows as
                // the four characters \x5C, not as a raw byte.
                refused = refused || line.find("file \"/in|..\\x5Cbad.bin\" 1 bytes: refused (name)") != std::string::npos;
                cut = cut || line.find("file \"in/cut.bin\" 200000 bytes: discarded (closed by client)") != std::string::npos;
                continue;
            }
            // With exceptions turned off, a bad line yields a discarded value, so the assertion
            // can print the line instead of the test ending in a throw.
            nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
            ASSERT_FALSE(event.is_discarded()) << line;
            EXPECT_EQ(event.contains("time"), !c.journal) << line;
            ASSERT_TRUE(event.contains("event") && event.contains("level") && event.contains("message")) << line;
            debugLines += event["level"] == "debug";
            // An event without "outcome" does not throw here: indexing a mutable JSON object adds
            // a null, which equals none of the strings.
            if (event["event"] == "connection" && event["outcome"] == "ended") {
                ++connectionEnds;
                EXPECT_TRUE(event.contains("client") && event.contains("reason")) << line;
            }
            if (event["event"] != "file") continue;
            EXPECT_NE(event.value("client", "").find("127.0.0.1:"), std::string::npos) << line;
            if (event["outcome"] == "stored") {
                // Plain assignment, not "or" as in the text branch: a later stored event with
                // other values would turn the flag false again.
                stored = event["name"] == "in/stored.bin" && event["size"] == 300000 &&
                         event["seconds"].get<double>() >= 0 && event["bytes_per_second"].get<double>() > 0;
            } else if (event["outcome"] == "refused") {
                refused = event["name"] == "/in|..\\x5Cbad.bin" && event["reason"] == "name";
            } else if (event["outcome"] == "discarded") {
                cut = event["name"] == "in/cut.bin" && event["reason"] == "closed by client";
            }
        }
        EXPECT_TRUE(stored) << log;
        EXPECT_TRUE(refused) << log;
        EXPECT_TRUE(cut) << log;
        // The probe's connection shows only at debug level.
        EXPECT_EQ(connectionEnds, c.debug ? 2 : 1) << log;
        // Debug lines are counted in the JSON branch alone, which is enough because the one debug
        // case is a JSON case.
        EXPECT_EQ(debugLines, c.debug ? 1 : 0) << log;
    }
}
