// The trace sink: nothing while off, whole lines from many threads, the file's bound with
// the one before kept as FILE.old, long lines cut with their line end, and diagnostics that
// reach the debugger whether the trace is on or not.
#include "ImportPatch.h"

#include "framework/Trace.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string TempPath(const char* prefix) {
    char dir[MAX_PATH], path[MAX_PATH];
    ::GetTempPathA(sizeof dir, dir);
    ::GetTempFileNameA(dir, prefix, 0, path);
    ::DeleteFileA(path);
    return path;
}

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

long long SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

struct TraceTo {
    explicit TraceTo(const std::string& file, unsigned long bound = 1 << 20) {
        CTraceSettings settings;
        settings.enabled = true;
        settings.file = file;
        settings.maxFileBytes = bound;
        ConfigureTrace(settings);
    }
    ~TraceTo() { ConfigureTrace(CTraceSettings{}); }
};

std::mutex g_debugLock;
std::vector<std::string> g_debugLines;
decltype(&::OutputDebugStringA) g_systemOutputDebugStringA = nullptr;
void WINAPI NoteDebugLine(LPCSTR text) {
    std::lock_guard<std::mutex> hold(g_debugLock);
    g_debugLines.emplace_back(text ? text : "");
}

}  // namespace

TEST(Trace, OffByDefaultAndWritesNothingWhileOff) {
    EXPECT_FALSE(TraceOn());
    const std::string file = TempPath("zkt");
    CTraceSettings off;
    off.file = file;  // a file without the switch: still off
    ConfigureTrace(off);
    EXPECT_FALSE(TraceOn());
    Trace("test", "never %d", 1);
    EXPECT_EQ(SizeOf(file), -1) << "no file is made while the trace is off";
}

TEST(Trace, LinesFromManyThreadsStayWhole) {
    const std::string file = TempPath("zkt");
    {
        TraceTo on(file);
        ASSERT_TRUE(TraceOn());
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 200; ++i) Trace("test", "thread %d line %d %s", t, i, std::string(40, 'x').c_str());
            });
        for (std::thread& thread : threads) thread.join();
    }
    EXPECT_FALSE(TraceOn());
    const std::vector<std::string> lines = Lines(file);
    ASSERT_EQ(lines.size(), 800u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.compare(0, 7, "zelkor "), 0) << line;
        EXPECT_NE(line.find(" test: thread "), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 40), std::string(40, 'x')) << line;
    }
    ::DeleteFileA(file.c_str());
}

TEST(Trace, TheFileKeepsItsBoundAndTheOneBefore) {
    const std::string file = TempPath("zkt");
    {
        TraceTo on(file, 1000);
        for (int i = 0; i < 100; ++i) Trace("test", "line %03d of the bound test", i);
    }
    EXPECT_LE(SizeOf(file), 1000);
    EXPECT_GT(SizeOf(file + ".old"), 900) << "the file before is kept whole";
    EXPECT_LE(SizeOf(file + ".old"), 1000);
    const std::vector<std::string> last = Lines(file);
    ASSERT_FALSE(last.empty());
    EXPECT_NE(last.back().find("line 099"), std::string::npos) << "the newest line is in the file";
    ::DeleteFileA(file.c_str());
    ::DeleteFileA((file + ".old").c_str());
}

TEST(Trace, ALongLineIsCutWithItsLineEnd) {
    const std::string file = TempPath("zkt");
    {
        TraceTo on(file);
        Trace("test", "%s", std::string(5000, 'y').c_str());
        Trace("test", "after");
    }
    const std::vector<std::string> lines = Lines(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_LT(lines[0].size(), 1024u);
    EXPECT_NE(lines[1].find(" test: after"), std::string::npos);
    ::DeleteFileA(file.c_str());
}

TEST(Trace, DiagnosticsReachTheDebuggerAlwaysAndTheFileWhileOn) {
    const std::string file = TempPath("zkt");
    g_debugLines.clear();
    {
        CImportPatch debugger("kernel32.dll", "OutputDebugStringA", reinterpret_cast<void*>(&NoteDebugLine),
                              reinterpret_cast<void**>(&g_systemOutputDebugStringA));
        ASSERT_TRUE(debugger.IsInstalled());
        Diagnostic("while off");
        {
            TraceTo on(file);
            Diagnostic("while on");
            Trace("test", "traced");
        }
    }
    ASSERT_EQ(g_debugLines.size(), 3u);
    EXPECT_EQ(g_debugLines[0], "while off\n") << "the line and its end in one message, as before";
    EXPECT_EQ(g_debugLines[1], "while on\n");
    EXPECT_NE(g_debugLines[2].find(" test: traced\n"), std::string::npos);
    const std::vector<std::string> lines = Lines(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" log: while on"), std::string::npos) << lines[0];
    ::DeleteFileA(file.c_str());
}
