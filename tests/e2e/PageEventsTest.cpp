// What a page hears of a run, through zelkor-host and ZELKOR.OCX against real servers on
// loopback (tests/e2e/page-events-test.sh starts them): with the event mask off exactly the
// four events and callbacks of before, compared whole; with each bit on, that bit's events
// for the same run; byte progress in both notification modes; and the reason of a failed
// file from each real cause: a refused name, a full disk, a refused access code, a size
// limit, a cut link, a server that never answers, a vanished and a locked file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "HostRun.h"
#include "PatternBytes.h"
#include "TempFolder.h"
#include "framework/Handles.h"

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// ZKP_ROOT as a Windows path.
std::string ServerRoot() {
    std::string path = "Z:" + Env("ZKP_ROOT");
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) found.push_back(l);
    return found;
}

// Everything a page and a native host heard, in order: event and callback lines.
std::vector<std::string> Heard(const std::vector<std::string>& out) {
    std::vector<std::string> heard;
    for (const std::string& l : out)
        if (l.rfind("event ", 0) == 0 || l.rfind("callback ", 0) == 0) heard.push_back(l);
    return heard;
}

bool IsAddedLine(const std::string& line) {
    for (const char* prefix : {"event UploadProgress ", "event UploadFileFailed ", "event FileRefused ",
                               "event UploadSummary ", "callback 5 ", "callback 6 ", "callback 7 ", "callback 8 "})
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

std::vector<std::string> Without(const std::vector<std::string>& lines, bool (*drop)(const std::string&)) {
    std::vector<std::string> kept;
    for (const std::string& l : lines)
        if (!drop(l)) kept.push_back(l);
    return kept;
}

std::string Quoted(const std::string& text) { return "bstr(" + std::to_string(text.size()) + "):\"" + text + "\""; }

std::vector<std::string> ServerSetup(const std::string& port, const std::string& serverPath, const std::string& filter) {
    return {"call SetIPPort 127.0.0.1 " + port, "call SetUploadPath " + serverPath, "call SetFilterFileName " + filter};
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// One progress event: the numbers after the name.
struct Progress {
    std::string name;
    long fileSent, fileSize;
    double runSent, runTotal;
    double clock;  // the host's clock line right after it (timing on)
};

std::vector<Progress> ProgressOf(const std::vector<std::string>& out) {
    std::vector<Progress> found;
    for (size_t i = 0; i < out.size(); ++i) {
        const std::string& l = out[i];
        if (l.rfind("event UploadProgress ", 0) != 0) continue;
        Progress p{};
        const size_t open = l.find(":\""), close = l.find("\" long:");
        p.name = l.substr(open + 2, close - open - 2);
        std::sscanf(l.c_str() + close, "\" long:%ld long:%ld double:%lf double:%lf", &p.fileSent, &p.fileSize,
                    &p.runSent, &p.runTotal);
        if (i + 1 < out.size() && out[i + 1].rfind("clock ", 0) == 0) p.clock = std::atof(out[i + 1].c_str() + 6);
        found.push_back(p);
    }
    return found;
}

// The run of the mask test: a.txt sent, c.txt skipped at the replace question (the server
// has it), b.txt failed (another program holds it), d.txt stopped by the page while it is
// sent; e.doc (not accepted) and z.txt (empty) are refused when added.
class MaskRun {
public:
    MaskRun() {
        m_a = m_local.Write("a.txt", PatternBytes(2000, 1));
        m_local.Write("c.txt", PatternBytes(3000, 2));
        m_b = m_local.Write("b.txt", PatternBytes(4000, 3));
        m_local.MakeFile("d.txt", 400LL * 1024 * 1024);
        m_local.Write("e.doc", PatternBytes(10, 4));
        m_local.Write("z.txt", "");
    }

    std::vector<std::string> Run(long mask, const std::string& serverPath) {
        const std::string stored = ServerRoot() + "\\" + serverPath;
        ::CreateDirectoryA(stored.c_str(), nullptr);
        WriteServerFile(stored + "\\c.txt", PatternBytes(100, 5));
        // Held without sharing, as an editor holds an open document.
        CFileHandle lock(::CreateFileA(m_b.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(lock.valid());
        std::vector<std::string> commands = {"callback on"};
        if (mask) commands.push_back("call SetEventMask " + std::to_string(mask));
        Append(commands, ServerSetup(Env("ZKP_PORT"), serverPath, ".txt"));
        Append(commands,
               {"path \"" + m_a + "\"", "answer names:a.txt|c.txt|b.txt|d.txt|e.doc|z.txt", "browse", "answer 220",
                "on UploadOneByOne pump 0", "on UploadOneByOne call GetFileFailReason b.txt", "call StartUpload",
                "wait UploadOneByOne 30000", "wait UploadOneByOne 30000", "pump 100", "call StopUpload", "pump 1500",
                "call GetFileFailReason b.txt", "call GetFileFailReason c.txt", "call GetFileFailReason d.txt",
                "call GetFileFailReason a.txt"});
        return RunHost(commands, 120000);
    }

private:
    static void WriteServerFile(const std::string& path, const std::string& bytes) {
        CFileHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                       nullptr));
        DWORD written = 0;
        ASSERT_TRUE(file.valid());
        ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    CTempFolder m_local;
    std::string m_a, m_b;
};

}  // namespace

// The same run with the mask off and with each bit on: without the bit's own lines every
// run heard exactly what a page heard before the mask existed, and each bit adds its lines.
TEST(PageEvents, MaskOffIsTheFourEventsAsBeforeAndEachBitAddsItsOwn) {
    MaskRun run;
    const std::vector<std::string> before = {
        "callback 3 1 param=1234 thread=main",
        "event ServerStatus long:1",
        "callback 1 status=1 name=\"a.txt\" param=1234 thread=main",
        "event UploadOneByOne " + Quoted("a.txt") + " long:1",
        "callback 1 status=0 name=\"b.txt\" param=1234 thread=main",
        "event UploadOneByOne " + Quoted("b.txt") + " long:0",
    };
    const std::vector<std::string> off = run.Run(0, "mask0");
    const std::string offAll = JoinLines(off);
    EXPECT_EQ(Heard(off), before) << offAll;
    // The reasons are there to ask for with the mask off too, b.txt's inside its own event.
    const int bFailed = FindLine(off, "event UploadOneByOne " + Quoted("b.txt") + " long:0");
    ASSERT_NE(bFailed, -1) << offAll;
    EXPECT_EQ(FindLine(off, "result GetFileFailReason hr=0x00000000 long:13"), bFailed + 1) << offAll;  // locked
    EXPECT_NE(FindLine(off, "result GetFileFailReason hr=0x00000000 long:17"), -1) << offAll;  // not replaced
    EXPECT_NE(FindLine(off, "result GetFileFailReason hr=0x00000000 long:18"), -1) << offAll;  // stopped
    EXPECT_NE(FindLine(off, "result GetFileFailReason hr=0x00000000 long:0"), -1) << offAll;   // sent

    for (const long bit : {1L, 2L, 4L, 8L}) {
        SCOPED_TRACE("mask " + std::to_string(bit));
        const std::vector<std::string> out = run.Run(bit, "mask" + std::to_string(bit));
        const std::string all = JoinLines(out);
        const std::vector<std::string> heard = Heard(out);
        EXPECT_EQ(Without(heard, IsAddedLine), before) << all;
        std::vector<std::string> added;
        for (const std::string& l : heard)
            if (IsAddedLine(l)) added.push_back(l);
        switch (bit) {
        case 1: {
            // a.txt to its end, then d.txt part of the way; both as events and callbacks.
            const std::vector<Progress> progress = ProgressOf(out);
            ASSERT_GE(progress.size(), 2u) << all;
            EXPECT_EQ(progress[0].name, "a.txt");
            EXPECT_EQ(progress[0].fileSent, 2000);
            const double total = 2000 + 3000 + 4000 + 400.0 * 1024 * 1024;
            for (const Progress& p : progress) EXPECT_EQ(p.runTotal, total) << all;
            EXPECT_EQ(progress.back().name, "d.txt");
            EXPECT_LT(progress.back().fileSent, 400L * 1024 * 1024);
            EXPECT_EQ(Matching(added, "callback 5 ").size(), progress.size()) << all;
            EXPECT_NE(FindLine(added, "callback 5 name=\"a.txt\" file=2000/2000 run=2000/" +
                                          std::to_string(static_cast<long long>(total)) + " param=1234 thread=main"),
                      -1)
                << all;
            break;
        }
        case 2: {
            const std::vector<std::string> want = {
                "callback 6 name=\"c.txt\" reason=17 detail=0 text=", "event UploadFileFailed " + Quoted("c.txt") + " long:17 ",
                "callback 6 name=\"b.txt\" reason=13 detail=32 text=", "event UploadFileFailed " + Quoted("b.txt") + " long:13 ",
                "callback 6 name=\"d.txt\" reason=18 detail=0 text=", "event UploadFileFailed " + Quoted("d.txt") + " long:18 ",
            };
            ASSERT_EQ(added.size(), want.size()) << all;
            for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(added[i].rfind(want[i], 0), 0u) << added[i];
            break;
        }
        case 4: {
            const std::vector<std::string> want = {
                "callback 7 name=\"e.doc\" why=1 param=1234 thread=main",
                "event FileRefused " + Quoted("e.doc") + " long:1",
                "callback 7 name=\"z.txt\" why=4 param=1234 thread=main",
                "event FileRefused " + Quoted("z.txt") + " long:4",
            };
            std::vector<std::string> sortedAdded = added, sortedWant = want;
            EXPECT_EQ(added.size(), want.size()) << all;
            // The file dialog hands the names over in an order of its own.
            std::sort(sortedAdded.begin(), sortedAdded.end());
            std::sort(sortedWant.begin(), sortedWant.end());
            EXPECT_EQ(sortedAdded, sortedWant) << all;
            break;
        }
        case 8: {
            ASSERT_EQ(added.size(), 2u) << all;
            EXPECT_EQ(added[0].rfind("callback 8 sent=1 failed=1 skipped=1 bytes=2000 ms=", 0), 0u) << added[0];
            EXPECT_EQ(added[1].rfind("event UploadSummary long:1 long:1 long:1 double:2000 double:", 0), 0u) << added[1];
            break;
        }
        }
    }
}

// Byte progress of whole files in both modes: per file rising to its size exactly, the run
// rising to its total, at most one notice per 100 ms of a file besides its last, and the
// summary at the end.
TEST(PageEvents, ProgressRisesToEachSizeInBothModes) {
    CTempFolder local;
    const std::map<std::string, long> sizes = {{"p1.txt", 1048581}, {"p2.txt", 7 * 1048576}, {"p3.txt", 120 * 1048576}};
    const std::string first = local.MakeFile("p1.txt", sizes.at("p1.txt"));
    local.MakeFile("p2.txt", sizes.at("p2.txt"));
    local.MakeFile("p3.txt", sizes.at("p3.txt"));
    const double total = 1048581.0 + 7 * 1048576.0 + 120 * 1048576.0;
    for (const bool nonsync : {false, true}) {
        SCOPED_TRACE(nonsync ? "nonsynchronous" : "synchronous");
        std::vector<std::string> commands = {"call SetEventMask 9",
                                             std::string("call SetNotifyType bool:") + (nonsync ? "1" : "0")};
        Append(commands, ServerSetup(Env("ZKP_PORT"), nonsync ? "progress-async" : "progress-sync", ".txt"));
        Append(commands, {"path \"" + first + "\"", "answer names:p1.txt|p2.txt|p3.txt", "browse", "timing on",
                          "call StartUpload", "wait UploadFinished 60000", "pump 300"});
        const std::vector<std::string> out = RunHost(commands, 120000);
        const std::string all = JoinLines(out);
        ASSERT_NE(FindLine(out, "event UploadFinished bool:-1"), -1) << all;
        const std::vector<Progress> progress = ProgressOf(out);
        std::map<std::string, std::vector<Progress>> byFile;
        double runBefore = 0;
        for (const Progress& p : progress) {
            EXPECT_GT(p.runSent, runBefore) << all;
            EXPECT_EQ(p.runTotal, total);
            runBefore = p.runSent;
            byFile[p.name].push_back(p);
        }
        EXPECT_EQ(runBefore, total);
        ASSERT_EQ(byFile.size(), 3u) << all;
        for (const auto& file : byFile) {
            SCOPED_TRACE(file.first);
            const std::vector<Progress>& notes = file.second;
            long before = 0;
            for (size_t i = 0; i < notes.size(); ++i) {
                EXPECT_GT(notes[i].fileSent, before);
                EXPECT_EQ(notes[i].fileSize, sizes.at(file.first));
                before = notes[i].fileSent;
            }
            EXPECT_EQ(before, sizes.at(file.first));
            // Only the last notice may follow the one before within 100 ms. The host reads
            // its clock as each event arrives: in the synchronous mode as the panel sends it
            // (give or take a preemption of the thread), in the nonsynchronous mode whenever
            // its message loop gets to the posted records, which says nothing of the rate.
            if (!nonsync && notes.size() >= 3) {
                const size_t last = notes.size() - 2;  // the last notice before the file's end
                for (size_t i = 1; i <= last; ++i) EXPECT_GE(notes[i].clock - notes[i - 1].clock, 75.0);
                EXPECT_LE(100.0 * static_cast<double>(last), notes[last].clock - notes[0].clock + 25.0);
            }
        }
        const int summary = FindLine(out, "event UploadSummary long:3 long:0 long:0 double:" +
                                              std::to_string(static_cast<long long>(total)) + " double:",
                                     0, true);
        EXPECT_NE(summary, -1) << all;
        EXPECT_LT(summary, FindLine(out, "event UploadFinished bool:-1")) << all;
    }
}

// Every reason from its real cause, as the event tells it at the file's end and as
// GetFileFailReason and GetFileFailText tell it afterwards.
TEST(PageEvents, EveryReasonComesFromItsRealCause) {
    struct Case {
        const char* what;
        const char* port;        // environment variable of the server to use
        const char* serverPath;
        const char* name;        // the local file, added by itself
        long long size;
        bool vanish;             // deleted after it was added
        long reason, detail;     // detail -1: any
    };
    const Case cases[] = {
        {"a name the server refuses", "ZKP_PORT", "names", ".zelkor-tmp-x.txt", 100, false, 5, 2},
        {"a full disk on the server", "ZKP_PORT", "full", "big.txt", 1048576, false, 9, 7},
        {"a refused access code", "ZKP_BADCODE_PORT", "code", "code.txt", 100, false, 4, 1},
        {"a file above the server's size limit", "ZKP_SMALL_PORT", "small", "size.txt", 5000, false, 7, 5},
        // Larger than the socket buffers hold: the cut falls among the data, not after the end.
        {"a link cut during the file", "ZKP_CUT_PORT", "cut", "cut.txt", 64 * 1048576, false, 2, -1},
        {"a server that never answers", "ZKP_MUTE_PORT", "mute", "mute.txt", 100, false, 3, 10060},
        {"a file that vanished after it was added", "ZKP_PORT", "vanish", "gone.txt", 100, true, 12, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTempFolder local;
        const std::string path = local.MakeFile(c.name, c.size);
        std::vector<std::string> commands = {"call SetEventMask 2"};
        Append(commands, ServerSetup(Env(c.port), c.serverPath, ".txt"));
        Append(commands, {"path \"" + path + "\"", "answer names:" + std::string(c.name), "browse"});
        if (c.vanish) commands.push_back("remove \"" + path + "\"");
        Append(commands, {"call StartUpload", "wait UploadFinished 60000", "call GetFileFailReason " + std::string(c.name),
                          "call GetFileFailText " + std::string(c.name)});
        const std::vector<std::string> out = RunHost(commands, 120000);
        const std::string all = JoinLines(out);
        const std::vector<std::string> failed = Matching(out, "event UploadFileFailed ");
        ASSERT_EQ(failed.size(), 1u) << all;
        const std::string head = "event UploadFileFailed " + Quoted(c.name) + " long:" + std::to_string(c.reason) + " ";
        ASSERT_EQ(failed[0].rfind(head, 0), 0u) << failed[0];
        const size_t textEnd = failed[0].rfind("\" long:");
        if (c.detail >= 0) {
            EXPECT_EQ(failed[0].substr(textEnd), "\" long:" + std::to_string(c.detail));
        }
        const std::string text = failed[0].substr(head.size(), textEnd + 1 - head.size());  // bstr(N):"..."
        EXPECT_GT(text.size(), 10u);
        EXPECT_NE(FindLine(out, "result GetFileFailReason hr=0x00000000 long:" + std::to_string(c.reason)), -1) << all;
        EXPECT_NE(FindLine(out, "result GetFileFailText hr=0x00000000 " + text), -1) << all;
        EXPECT_NE(FindLine(out, "event UploadFinished bool:0"), -1) << all;
    }
}

// A link cut during a file, and the server unreachable from then on: the file fails as the
// link broke, the next one cannot connect, stays waiting with that reason, and the run ends.
TEST(PageEvents, AServerGoneUnreachableGivesCannotConnect) {
    CTempFolder local;
    const std::string first = local.MakeFile("first.txt", 64LL * 1048576);
    local.MakeFile("second.txt", 100);
    std::vector<std::string> commands = {"call SetEventMask 10"};
    Append(commands, ServerSetup(Env("ZKP_CUTONCE_PORT"), "unreachable", ".txt"));
    // The second run's first connect fails: no file is in hand, the summary counts nothing.
    Append(commands, {"path \"" + first + "\"", "answer names:first.txt|second.txt", "browse", "call StartUpload",
                      "wait UploadFinished 60000", "call GetFileFailReason second.txt", "call GetFilesListEx 1",
                      "call StartUpload", "wait UploadFinished 60000"});
    const std::vector<std::string> out = RunHost(commands, 120000);
    const std::string all = JoinLines(out);
    const std::vector<std::string> failed = Matching(out, "event UploadFileFailed ");
    ASSERT_EQ(failed.size(), 2u) << all;
    EXPECT_EQ(failed[0].rfind("event UploadFileFailed " + Quoted("first.txt") + " long:2 ", 0), 0u) << failed[0];
    EXPECT_EQ(failed[1].rfind("event UploadFileFailed " + Quoted("second.txt") + " long:1 ", 0), 0u) << failed[1];
    EXPECT_NE(failed[1].find("\" long:10061"), std::string::npos) << failed[1];  // refused
    EXPECT_NE(FindLine(out, "event UploadFinished bool:0"), -1) << all;
    EXPECT_NE(FindLine(out, "result GetFileFailReason hr=0x00000000 long:1"), -1) << all;
    const int waiting = FindLine(out, "result GetFilesListEx hr=0x00000000 " + Quoted("second.txt"));
    ASSERT_NE(waiting, -1) << all;
    EXPECT_NE(FindLine(out, "event UploadSummary long:0 long:1 long:0 double:0 double:", 0, true), -1) << all;
    const std::vector<std::string> second(out.begin() + waiting, out.end());
    EXPECT_EQ(Matching(second, "event ").size(), 3u) << all;
    EXPECT_NE(FindLine(second, "event ServerStatus long:0"), -1) << all;
    EXPECT_NE(FindLine(second, "event UploadSummary long:0 long:0 long:0 double:0 double:", 0, true), -1) << all;
    EXPECT_NE(FindLine(second, "event UploadFinished bool:0"), -1) << all;
}

// The retry recipe: a file that failed for a full disk goes again with ReUpload to another
// folder, is stored, and has no reason any more.
TEST(PageEvents, ReUploadRetriesAFailedFileAndClearsItsReason) {
    CTempFolder local;
    const std::string path = local.MakeFile("retry.txt", 1048576);
    std::vector<std::string> commands = {"call SetEventMask 2"};
    Append(commands, ServerSetup(Env("ZKP_PORT"), "full", ".txt"));
    Append(commands, {"path \"" + path + "\"", "answer names:retry.txt", "browse", "call StartUpload",
                      "wait UploadFinished 60000", "call GetFileFailReason retry.txt", "call SetUploadPath roomy",
                      "call ReUpload", "wait UploadFinished 60000", "call GetFileFailReason retry.txt",
                      "call GetFilesListEx 4"});
    const std::vector<std::string> out = RunHost(commands, 120000);
    const std::string all = JoinLines(out);
    const int first = FindLine(out, "result GetFileFailReason hr=0x00000000 long:9");
    ASSERT_NE(first, -1) << all;
    EXPECT_NE(FindLine(out, "event UploadOneByOne " + Quoted("retry.txt") + " long:1", first), -1) << all;
    EXPECT_NE(FindLine(out, "result GetFileFailReason hr=0x00000000 long:0", first), -1) << all;
    EXPECT_NE(FindLine(out, "result GetFilesListEx hr=0x00000000 " + Quoted("retry.txt"), first), -1) << all;
    EXPECT_EQ(ReadWholeFile(ServerRoot() + "\\roomy\\retry.txt").size(), 1048576u);
}

// Refusals of a folder walk: the filter, the per-file limit, an empty file, a folder past
// the depth limit; choosing the folder again: duplicates, and the total limit reached.
TEST(PageEvents, FilesRefusedWhenAddedAreNamedWithTheirReason) {
    CTempFolder local;
    const std::string folder = local.MakeFolder("course");
    local.Write("course\\ok.txt", PatternBytes(1000, 1));
    local.Write("course\\notes.doc", PatternBytes(10, 2));
    local.MakeFile("course\\big.txt", 1048577);
    local.Write("course\\empty.txt", "");
    local.Write("course\\sub\\deep.txt", PatternBytes(10, 3));
    std::vector<std::string> commands = {"call SetEventMask 4", "call SetFilterFileName .txt",
                                         "call SetLimitSizeForFile 1", "call SetMultiDirSeries 0",
                                         "call ShowUploadType bool:0 2"};
    Append(commands, {"path \"" + folder + "\"", "answer \"folder:" + folder + "\"", "browse",
                      "call SetLimitSizeForTotal 0", "path \"" + folder + "\"", "answer \"folder:" + folder + "\"",
                      "browse", "call GetFilesList"});
    const std::vector<std::string> out = RunHost(commands, 120000);
    const std::string all = JoinLines(out);
    std::vector<std::string> first, second;
    const int secondBrowse = FindLine(out, "result SetLimitSizeForTotal", 0, true);
    ASSERT_NE(secondBrowse, -1) << all;
    for (int i = 0; i < static_cast<int>(out.size()); ++i)
        if (out[i].rfind("event FileRefused ", 0) == 0) (i < secondBrowse ? first : second).push_back(out[i]);
    // Named as the items would be, never by the local path.
    auto line = [](const std::string& name, int why) {
        return "event FileRefused " + Quoted(name) + " long:" + std::to_string(why);
    };
    std::vector<std::string> wantFirst = {line("course\\notes.doc", 1), line("course\\big.txt", 2),
                                          line("course\\empty.txt", 4), line("course\\sub", 6)};
    std::vector<std::string> wantSecond = wantFirst;
    wantSecond.push_back(line("course\\ok.txt", 5));
    wantSecond.push_back(line("course", 3));
    // The folder walk meets the entries in the file system's order.
    for (auto* list : {&first, &second, &wantFirst, &wantSecond}) std::sort(list->begin(), list->end());
    EXPECT_EQ(first, wantFirst) << all;
    EXPECT_EQ(second, wantSecond) << all;
    EXPECT_NE(FindLine(out, "result GetFilesList hr=0x00000000 " + Quoted("course\\ok.txt")), -1) << all;
}
