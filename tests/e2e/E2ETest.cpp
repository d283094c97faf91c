// ZELKOR.OCX in zelkor-host uploads to zelkor-server on loopback, driven the way a person
// would drive the panel: the path box, the real folder picker and file dialog, the replace
// question; the host sees the events and its native callback in both notification modes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "HostRun.h"
#include "PatternBytes.h"
#include "TempFolder.h"

namespace {

// The server wrapper's folders, as Windows paths.
std::string WinePath(const char* variable) {
    const char* unixPath = std::getenv(variable);
    if (!unixPath) return std::string();
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string ServerPort() {
    const std::string state = ReadWholeFile(WinePath("ZELKOR_TEST_CTL") + "\\state");
    if (state.rfind("up ", 0) != 0) return "0";
    std::string port = state.substr(3);
    while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
    return port;
}

std::string Stored(const std::string& relative) { return ReadWholeFile(WinePath("ZELKOR_TEST_ROOT") + "\\" + relative); }

bool StoredExists(const std::string& relative) {
    return ::GetFileAttributesA((WinePath("ZELKOR_TEST_ROOT") + "\\" + relative).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) found.push_back(l);
    return found;
}

// The callback line without the thread it ran on.
std::string WithoutThread(const std::string& line) { return line.substr(0, line.rfind(" thread=")); }

class EndToEnd : public ::testing::Test {
protected:
    std::vector<std::string> Setup(const std::string& serverPath, const std::string& filter) {
        return {"call SetIPPort 127.0.0.1 " + ServerPort(), "call SetUploadPath " + serverPath,
                "call SetFilterFileName " + filter};
    }
    static void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
        to.insert(to.end(), more.begin(), more.end());
    }
    CTempFolder m_local;
};

}  // namespace

// A folder chosen in the real folder picker, synchronous notifications with a callback.
TEST_F(EndToEnd, FolderThroughThePickerArrivesByteIdentical) {
    const std::string a = PatternBytes(1000, 1), b = PatternBytes(300000, 2), c = PatternBytes(65536, 3);
    ::CreateDirectoryA((m_local.Path() + "\\course").c_str(), nullptr);
    ::CreateDirectoryA((m_local.Path() + "\\course\\sub").c_str(), nullptr);
    m_local.Write("course\\a.txt", a);
    m_local.Write("course\\sub\\b.bin", b);
    m_local.Write("course\\c.dat", c);

    // An older address is replaced entirely; a null or unresolvable one leaves the last.
    std::vector<std::string> commands = {"callback on", "call SetIPPort 192.168.100.200 1"};
    Append(commands, Setup("folder1", ".*"));
    Append(commands, {"call SetIPPort null 1", "call SetDNSPort no-such-host.invalid 1"});
    Append(commands, {"call ShowUploadType bool:0 2", "path \"" + m_local.Path() + "\\course\"",
                      "answer \"folder:" + m_local.Path() + "\\course\"", "browse", "call GetFilesList",
                      "call StartUpload", "wait UploadFinished 60000", "call IsUploadSucc",
                      "call GetFilesListEx 4"});
    const std::vector<std::string> out = RunHost(commands, 120000);
    const std::string all = JoinLines(out);

    EXPECT_NE(FindLine(out, "result StartUpload hr=0x00000000 bool:-1"), -1) << all;
    EXPECT_NE(FindLine(out, "wait UploadFinished ok"), -1) << all;
    EXPECT_NE(FindLine(out, "result IsUploadSucc hr=0x00000000 bool:-1"), -1) << all;
    EXPECT_TRUE(Stored("folder1\\course\\a.txt") == a) << "stored copy differs";
    EXPECT_TRUE(Stored("folder1\\course\\sub\\b.bin") == b) << "stored copy differs";
    EXPECT_TRUE(Stored("folder1\\course\\c.dat") == c) << "stored copy differs";

    // One event per file, each after its callback; the server status, then the end.
    const int status = FindLine(out, "event ServerStatus long:1");
    ASSERT_NE(status, -1) << all;
    EXPECT_NE(FindLine(out, "callback 3 1 param=1234 thread=main"), -1) << all;
    const std::vector<std::string> files = Matching(out, "event UploadOneByOne ");
    EXPECT_EQ(files.size(), 3u) << all;
    for (const char* name : {"course\\a.txt", "course\\sub\\b.bin", "course\\c.dat"}) {
        const std::string quoted = "\"" + std::string(name) + "\"";
        const int callback = FindLine(out, "callback 1 status=1 name=" + quoted + " param=1234 thread=main");
        const int event = FindLine(out, "event UploadOneByOne bstr(" + std::to_string(std::strlen(name)) + "):" +
                                            quoted + " long:1");
        EXPECT_NE(callback, -1) << name << "\n" << all;
        EXPECT_GT(event, callback) << name;
    }
    const int finished = FindLine(out, "event UploadFinished bool:-1");
    EXPECT_GT(finished, status) << all;
    EXPECT_NE(FindLine(out, "callback 2 1 param=1234 thread=main"), -1) << all;
    EXPECT_NE(FindLine(out, "result GetFilesListEx hr=0x00000000 bstr", 0, true), -1);
}

// The same upload in both modes: the callbacks carry the same values; in the
// nonsynchronous mode they run on the notification thread.
TEST_F(EndToEnd, CallbackValuesAreTheSameInBothModes) {
    const std::string x = PatternBytes(5000, 4), y = PatternBytes(70000, 5);
    std::vector<std::set<std::string>> callbacks;
    std::vector<std::vector<std::string>> events;
    for (const bool nonsync : {false, true}) {
        const std::string folder = nonsync ? "async" : "sync";
        CTempFolder local;
        const std::string xPath = local.Write("x.txt", x);
        local.Write("y.txt", y);
        std::vector<std::string> commands = {"callback on", std::string("call SetNotifyType bool:") + (nonsync ? "1" : "0")};
        Append(commands, Setup(folder, ".txt"));
        Append(commands, {"path \"" + xPath + "\"", "answer names:x.txt|y.txt", "browse",
                          "call GetFilesList", "call StartUpload", "wait UploadFinished 60000", "pump 500"});
        const std::vector<std::string> out = RunHost(commands, 120000);
        const std::string all = JoinLines(out);
        EXPECT_NE(FindLine(out, "result GetFilesList hr=0x00000000 bstr(11):\"x.txt|y.txt\""), -1) << all;
        EXPECT_NE(FindLine(out, "wait UploadFinished ok"), -1) << all;
        EXPECT_TRUE(Stored(folder + "\\x.txt") == x) << "stored copy differs";
        EXPECT_TRUE(Stored(folder + "\\y.txt") == y) << "stored copy differs";
        std::set<std::string> values;
        for (const std::string& line : Matching(out, "callback ")) {
            if (line.find(" param=1234 ") == std::string::npos) continue;
            EXPECT_NE(line.find(nonsync ? "thread=other" : "thread=main"), std::string::npos) << line;
            values.insert(WithoutThread(line));
        }
        callbacks.push_back(values);
        events.push_back(Matching(out, "event "));
    }
    ASSERT_EQ(callbacks.size(), 2u);
    // The notification thread may fold two file results into one call with the later one.
    for (const std::string& value : callbacks[1]) EXPECT_TRUE(callbacks[0].count(value)) << value;
    EXPECT_TRUE(callbacks[1].count("callback 3 1 param=1234"));
    EXPECT_TRUE(callbacks[1].count("callback 2 1 param=1234"));
    EXPECT_EQ(events[0], events[1]);
}

// A file the server already has: the real replace dialog asks, and "replace" sends it again.
TEST_F(EndToEnd, ExistingFileIsReplacedThroughTheDialog) {
    const std::string first = PatternBytes(4000, 6), second = PatternBytes(9000, 7);
    const std::string path = m_local.Write("same.txt", first);
    std::vector<std::string> commands = Setup("replace", ".txt");
    Append(commands, {"path \"" + path + "\"", "answer names:same.txt", "browse", "call StartUpload",
                      "wait UploadFinished 60000"});
    RunHost(commands, 120000);
    ASSERT_TRUE(Stored("replace\\same.txt") == first) << "stored copy differs";

    m_local.Write("same.txt", second);
    commands = Setup("replace", ".txt");
    Append(commands, {"path \"" + path + "\"", "answer names:same.txt", "browse", "answer 217",
                      "call StartUpload", "wait UploadFinished 60000"});
    const std::vector<std::string> out = RunHost(commands, 120000);
    const std::string all = JoinLines(out);
    const int asked = FindLine(out, "dialog-answered 217");
    ASSERT_NE(asked, -1) << all;
    EXPECT_NE(FindLine(out, "event UploadOneByOne bstr(8):\"same.txt\" long:1", asked), -1) << all;
    EXPECT_NE(FindLine(out, "event UploadFinished bool:-1", asked), -1) << all;
    EXPECT_TRUE(Stored("replace\\same.txt") == second) << "stored copy differs";
}

// The page goes away while the replace question is open: the host window, and the control
// with it, is destroyed from inside the question. Closing is prompt, the question ends as a
// cancel (the server keeps its copy), and the host carries on with the windowless control.
TEST_F(EndToEnd, DestroyingTheControlDuringTheReplaceQuestion) {
    const std::string first = PatternBytes(4000, 10), second = PatternBytes(9000, 11);
    const std::string path = m_local.Write("kept.txt", first);
    std::vector<std::string> commands = Setup("closing", ".txt");
    Append(commands, {"path \"" + path + "\"", "answer names:kept.txt", "browse", "call StartUpload",
                      "wait UploadFinished 60000"});
    RunHost(commands, 120000);
    ASSERT_TRUE(Stored("closing\\kept.txt") == first) << "stored copy differs";

    m_local.Write("kept.txt", second);
    commands = Setup("closing", ".txt");
    // UploadFinished never comes: the wait only lets the question come and go.
    Append(commands, {"path \"" + path + "\"", "answer names:kept.txt", "browse", "answer destroy", "timing on",
                      "call StartUpload", "wait UploadFinished 5000", "call GetFilesList"});
    const std::vector<std::string> out = RunHost(commands, 120000);
    const std::string all = JoinLines(out);
    // The host prints the clock once the question is up, before it destroys the window.
    const int answered = FindLine(out, "dialog-answered destroy");
    ASSERT_GT(answered, 0) << all;
    ASSERT_EQ(out[answered - 1].rfind("clock ", 0), 0u) << all;
    const int closed = FindLine(out, "closed", answered);
    ASSERT_NE(closed, -1) << all;
    ASSERT_EQ(out[closed + 1].rfind("clock ", 0), 0u) << all;
    const double closingMs = std::atof(out[closed + 1].c_str() + 6) - std::atof(out[answered - 1].c_str() + 6);
    std::printf("closing took %.0f ms\n", closingMs);
    EXPECT_LT(closingMs, 1000.0) << all;
    EXPECT_NE(FindLine(out, "result GetFilesList hr=0x00000000", closed, true), -1) << all;
    EXPECT_NE(FindLine(out, "done", closed), -1) << all;
    EXPECT_TRUE(Stored("closing\\kept.txt") == first) << "the cancelled question replaced the stored copy";
}

// StopUpload while a file is being sent: the worker stops before its next block, the run
// does not finish and the interrupted file never appears on the server.
TEST_F(EndToEnd, StopUploadDuringARun) {
    const std::string small = m_local.Write("p.txt", PatternBytes(3000, 8));
    m_local.Write("q.txt", PatternBytes(96 * 1024 * 1024, 9));
    std::vector<std::string> commands = Setup("stopped", ".txt");
    Append(commands, {"path \"" + small + "\"", "answer names:p.txt|q.txt", "browse", "call StartUpload",
                      "wait UploadOneByOne 30000", "pump 100", "call StopUpload", "wait UploadFinished 3000",
                      "pump 500", "rows", "call GetFilesListEx 4", "call StartUpload", "call StopUpload"});
    const std::vector<std::string> out = RunHost(commands, 120000);
    const std::string all = JoinLines(out);
    const int first = FindLine(out, "event UploadOneByOne bstr(5):\"p.txt\" long:1");
    ASSERT_NE(first, -1) << all;
    const int stopped = FindLine(out, "result StopUpload hr=0x00000000 bool:-1", first);
    ASSERT_NE(stopped, -1) << all;
    EXPECT_NE(FindLine(out, "wait UploadFinished timeout", stopped), -1) << all;
    EXPECT_EQ(FindLine(out, "event UploadOneByOne bstr(5):\"q.txt\"", 0, true), -1) << all;
    EXPECT_NE(FindLine(out, "result GetFilesListEx hr=0x00000000 bstr(5):\"p.txt\"", stopped), -1) << all;
    EXPECT_TRUE(StoredExists("stopped\\p.txt"));
    EXPECT_FALSE(StoredExists("stopped\\q.txt"));
}

// The server goes away during a run; a re-upload while it is down fails to connect (and
// leaves the run to be stopped); once it is back on a new port ReUpload sends what failed.
TEST_F(EndToEnd, ReUploadAfterAServerFailure) {
    const std::string r = PatternBytes(2000, 10), s = PatternBytes(200000, 11);
    const std::string rPath = m_local.Write("r.txt", r);
    m_local.Write("s.txt", s);
    std::vector<std::string> commands = Setup("again", ".txt");
    Append(commands, {"path \"" + rPath + "\"", "answer names:r.txt|s.txt", "browse",
                      "on UploadOneByOne ctl kill", "call StartUpload", "wait UploadFinished 30000",
                      "call GetFilesListEx 8", "call ReUpload", "call StopUpload", "ctl start",
                      "call SetIPPort 127.0.0.1 $PORT",
                      "call ReUpload", "wait UploadFinished 60000", "call IsUploadSucc", "call GetFilesListEx 4"});
    const std::vector<std::string> out = RunHost(commands, 120000);
    const std::string all = JoinLines(out);
    EXPECT_NE(FindLine(out, "event UploadOneByOne bstr(5):\"r.txt\" long:1"), -1) << all;
    const int failed = FindLine(out, "event UploadOneByOne bstr(5):\"s.txt\" long:0");
    ASSERT_NE(failed, -1) << all;
    EXPECT_NE(FindLine(out, "result GetFilesListEx hr=0x00000000 bstr(5):\"s.txt\"", failed), -1) << all;
    const int restarted = FindLine(out, "ctl start up ", failed, true);
    ASSERT_NE(restarted, -1) << all;
    EXPECT_NE(FindLine(out, "result ReUpload hr=0x00000000 bool:-1", restarted), -1) << all;
    EXPECT_NE(FindLine(out, "event UploadOneByOne bstr(5):\"s.txt\" long:1", restarted), -1) << all;
    EXPECT_NE(FindLine(out, "event UploadFinished bool:-1", restarted), -1) << all;
    EXPECT_NE(FindLine(out, "result IsUploadSucc hr=0x00000000 bool:-1", restarted), -1) << all;
    EXPECT_TRUE(Stored("again\\r.txt") == r) << "stored copy differs";
    EXPECT_TRUE(Stored("again\\s.txt") == s) << "stored copy differs";
}
