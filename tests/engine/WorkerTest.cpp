#include "WorkerTestPanel.h"

#include "AllocationFailure.h"

#include "engine/SSClientUpdate.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace {

// Keeps the lines for exact comparison. A line of a level other than 1 gets a "?" in front, so it
// matches no expected text and a wrong level shows up as a wrong line.
class RecordingLog : public ILogSink {
public:
    std::mutex lock;
    std::vector<CString> lines;
    std::atomic<bool> throwOnNextLine{false};  // the next line throws instead (once)
    void Log(int level, const char* text) override {
        // The exchange reads and clears the flag in one step, so a single call throws. It comes
        // before the lock and the push, which means the line that throws is not recorded.
        if (throwOnNextLine.exchange(false)) throw std::runtime_error("log sink broken");
        // The worker's thread writes here while a test may read, so the tests take the same lock
        // before they look at lines.
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(CString(level == 1 ? "" : "?") + text);
    }
};

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so without a server no
        // test runs into its timeouts.
        ASSERT_NE(CServerControl::Port(), 0) << "run through tests/support/with-server.sh";
        // Shortens the delay between Start and the connection.
        // StopDuringTheStartDelayEndsTheRunSilently raises it again to get a stop in before the
        // run does anything.
        worker.SetWaitTimeout(50);
        folder = (temp.Path() + "\\").c_str();
    }
    // A test left early by an ASSERT may still have a run at work. It has to end before the
    // temporary folder, the panel and the log it uses are destroyed.
    void TearDown() override { worker.Stop(); }

    // One run to its end; false when it hangs.
    bool RunOnce(int port = 0, const char* address = "127.0.0.1") {
        worker.GetCancel().Reset();
        // Port 0 stands for the test server, so a test passes a port just to reach some other
        // place.
        worker.SetServer(address, port ? port : CServerControl::Port());
        // A refused start gives false as well, without waiting.
        if (!worker.Start()) return false;
        return worker.Wait(60000);
    }

    CString LocalFile(const char* name, const std::string& bytes) {
        CString path = folder + name;
        // EXPECT, because ASSERT needs a function that returns void. A failed write is reported
        // and the path is returned all the same.
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        return path;
    }

    // Turns a name relative to the server's root into a path on the local disk, so results are
    // checked without asking the server. Slashes become backslashes: "three/one.bin" ends in
    // "three\one.bin".
    CString Stored(const char* relative) {
        CString path = CServerControl::Root() + relative;
        path.Replace('/', '\\');
        return path;
    }

    void ExpectStored(const char* relative, const std::string& bytes) {
        std::string stored;
        // This ASSERT leaves the helper, not the test that called it, so the caller goes on with
        // its next check.
        ASSERT_TRUE(ReadFileBytes(Stored(relative), stored)) << relative;
        EXPECT_EQ(stored.size(), bytes.size()) << relative;
        // Compared as a bool to keep the contents, up to 196618 bytes here, out of the failure
        // message. The size check above already gives both lengths.
        EXPECT_TRUE(stored == bytes) << relative << " differs";
    }

    // Names in a server folder, temporaries included.
    std::vector<CString> StoredNames(const char* relativeFolder) {
        std::vector<CString> names;
        WIN32_FIND_DATAA data;
        CFindHandle find(::FindFirstFileA(Stored(relativeFolder) + "\\*", &data));
        // A folder that does not exist gives the same empty list as one without files. Tests that
        // expect nothing on the server therefore pass whether or not the folder was made.
        if (!find) return names;
        do {
            if (std::strcmp(data.cFileName, ".") && std::strcmp(data.cFileName, "..")) names.push_back(data.cFileName);
        } while (::FindNextFileA(find.get(), &data));
        return names;
    }

    RecordingLog log;
    CTestPanel panel;
    // Declared after log and panel because it takes the address of one and the window of the
    // other. Members are destroyed in reverse order, so the worker goes before both.
    CSSClientUpdate worker{&log, panel.Hwnd()};
    CTempFolder temp;
    CString folder;  // the temporary folder, with a final backslash
};

TEST_F(WorkerTest, EmptyList) {
    panel.serverPath = "empty";
    ASSERT_TRUE(RunOnce());
    // The panel's answer is noted as the argument of UPN_GETNEXTITEM: an index, or -1 when there
    // is no next item. Here the first answer is -1, which ends the run as finished although no
    // file was sent.
    ExpectSameNotes(panel.Notes(),
                    Expect().Sent(UPN_SERVERSTATUS, 1).Sent(UPN_GETNEXTITEM, -1).Sent(UPN_RUNFINISHED).notes);
    EXPECT_TRUE(StoredNames("empty").empty());
}

TEST_F(WorkerTest, ThreeFilesArriveByteForByte) {
    // Sizes around the block size of 65536: a single byte, three full blocks with a rest of 10
    // (196618 bytes), and exactly one block.
    struct File {
        const char* name;
        size_t size;
    } files[] = {{"one.bin", 1}, {"four blocks.dat", 3 * 65536 + 10}, {"exact.bin", 65536}};
    panel.serverPath = "three";
    std::vector<std::string> contents;
    for (int i = 0; i < 3; ++i) {
        contents.push_back(PatternBytes(files[i].size, i));
        panel.items.push_back(MakeItem(i, LocalFile(files[i].name, contents[i]), 0, static_cast<int>(files[i].size)));
    }
    ASSERT_TRUE(RunOnce());
    Expect want;
    want.Sent(UPN_SERVERSTATUS, 1).Sent(UPN_GETNEXTITEM, 0);
    // The last argument is the panel's answer after the file: 1 after file 0, 2 after file 1, and
    // -1 after file 2, which leads to UPN_RUNFINISHED.
    for (int i = 0; i < 3; ++i) want.File(i, files[i].size, i < 2 ? i + 1 : -1);
    want.Sent(UPN_RUNFINISHED);
    ExpectSameNotes(panel.Notes(), want.notes);
    for (int i = 0; i < 3; ++i) ExpectStored(CString("three/") + files[i].name, contents[i]);
    // The log has one success line per file, named as on the server.
    std::lock_guard<std::mutex> guard(log.lock);
    // The lines come in list order, so index 1 belongs to the second file, whose name has a space
    // in it.
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_STREQ(log.lines[1], "\xB7\xA2\xCB\xCD\xCE\xC4\xBC\xFE:four blocks.dat\xB3\xC9\xB9\xA6");
}

// 0x7f.0x0.0x0.0x1 is 127.0.0.1 written in 16 characters; its first 15 name no host.
TEST_F(WorkerTest, SixteenCharacterAddressReachesItsServer) {
    const char kAddress[] = "0x7f.0x0.0x0.0x1";
    // Holds the premise of the test: a shorter address would arrive even if the worker kept just
    // 15 characters.
    ASSERT_EQ(std::strlen(kAddress), 16u);
    panel.serverPath = "sixteen";
    // More than one block: 65536 bytes and a rest of 4464.
    const std::string bytes = PatternBytes(70000, 3);
    panel.items = {MakeItem(0, LocalFile("sixteen.bin", bytes), 0, static_cast<int>(bytes.size()))};
    ASSERT_TRUE(RunOnce(0, kAddress));
    Expect want;
    want.Sent(UPN_SERVERSTATUS, 1).Sent(UPN_GETNEXTITEM, 0).File(0, bytes.size(), -1).Sent(UPN_RUNFINISHED);
    ExpectSameNotes(panel.Notes(), want.notes);
    ExpectStored("sixteen/sixteen.bin", bytes);
}

TEST_F(WorkerTest, FolderItemKeepsItsFolderAndSubFolders) {
    // A folder "docs" chosen in the temp folder: the items keep "docs\..." as their names.
    const CString docs = folder + "docs\\";
    ::CreateDirectoryA(docs, nullptr);
    ::CreateDirectoryA(docs + "sub", nullptr);
    ::CreateDirectoryA(docs + "sub\\deeper", nullptr);
    const auto a = PatternBytes(70000, 7);
    const auto b = PatternBytes(10, 8);
    ASSERT_TRUE(WriteFileBytes(docs + "sub\\c.txt", a));
    ASSERT_TRUE(WriteFileBytes(docs + "sub\\deeper\\d.txt", b));
    // The name starts right after the temporary folder and its backslash. With a folder "C:\t\"
    // the length is 5, and "C:\t\docs\sub\c.txt" from index 5 on reads "docs\sub\c.txt".
    const int relStart = folder.GetLength();
    // A leading backslash still means a place below the server's root: the files are looked for in
    // folder/in there.
    panel.serverPath = "\\folder\\in";
    panel.items = {MakeItem(0, docs + "sub\\c.txt", relStart, 70000),
                   MakeItem(1, docs + "sub\\deeper\\d.txt", relStart, 10)};
    ASSERT_TRUE(RunOnce());
    ExpectSameNotes(panel.Notes(), Expect()
                                       .Sent(UPN_SERVERSTATUS, 1)
                                       .Sent(UPN_GETNEXTITEM, 0)
                                       .File(0, 70000, 1)
                                       .File(1, 10, -1)
                                       .Sent(UPN_RUNFINISHED)
                                       .notes);
    ExpectStored("folder/in/docs/sub/c.txt", a);
    ExpectStored("folder/in/docs/sub/deeper/d.txt", b);
}

// Chinese names travel as code page 936 bytes, one of them with a trail byte that equals a
// backslash ("\xD5\x5C"), and arrive under the same names in folders of the same names.
TEST_F(WorkerTest, ChineseNamesArriveUnderTheirOwnNames) {
    const CString chosen = folder + "\xD7\xCA\xC1\xCF";  // the chosen folder
    ASSERT_TRUE(::CreateDirectoryA(chosen, nullptr)) << "needs the zh_CN.UTF-8 locale (scripts/setup)";
    // A search byte by byte for the last backslash would stop at the 0x5C inside the second name
    // and leave just "\xD0\xC5.txt" of it. A path split there would also lead to a folder that
    // nobody chose.
    const char* names[] = {"\xBF\xCE\xBC\xFE\xD2\xBB.txt", "\xD5\x5C\xD0\xC5.txt"};
    std::vector<std::string> contents;
    for (int i = 0; i < 2; ++i) {
        contents.push_back(PatternBytes(100 + i, i));
        ASSERT_TRUE(WriteFileBytes(chosen + "\\" + names[i], contents[i]));
        // The two sizes differ by one, 100 and 101, so the block notes show which file was sent
        // when.
        panel.items.push_back(MakeItem(i, chosen + "\\" + names[i], folder.GetLength(), 100 + i));
    }
    panel.serverPath = "\xBF\xCE\xB3\xCC";
    ASSERT_TRUE(RunOnce());
    ExpectSameNotes(panel.Notes(),
                    Expect().Sent(UPN_SERVERSTATUS, 1).Sent(UPN_GETNEXTITEM, 0).File(0, 100, 1).File(1, 101, -1)
                        .Sent(UPN_RUNFINISHED).notes);
    for (int i = 0; i < 2; ++i)
        ExpectStored(CString("\xBF\xCE\xB3\xCC/\xD7\xCA\xC1\xCF/") + names[i], contents[i]);
}

// Each answer to "the server has it already" for a list of two files that both exist there.
TEST_F(WorkerTest, ExistingFileAnsweredEachWay) {
    enum Outcome { REPLACED, KEPT, COPIED };
    struct Case {
        const char* name;
        std::vector<DialogAnswer> answers;
        int questions;
        Outcome first, second;
    } cases[] = {
        {"replace, replace", {CLICK_REPLACE, PRESS_ENTER}, 2, REPLACED, REPLACED},
        {"replace all", {CLICK_REPLACE_ALL}, 1, REPLACED, REPLACED},
        {"skip, then the next file is still sent", {CLICK_SKIP, CLICK_REPLACE}, 2, KEPT, REPLACED},
        {"dialog closed: copies", {CLOSE_BOX, PRESS_ESCAPE}, 2, COPIED, COPIED},
    };
    int caseNo = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel.Clear();
        CString serverFolder;
        serverFolder.Format("exists%d", ++caseNo);
        panel.serverPath = serverFolder;
        const char* names[] = {"first.txt", "second.txt"};
        std::string oldBytes[2], newBytes[2];
        panel.items.clear();
        for (int i = 0; i < 2; ++i) {
            oldBytes[i] = PatternBytes(100 + i, 20 + i);
            newBytes[i] = PatternBytes(70000 + i, 30 + i);
            ::CreateDirectoryA(Stored(serverFolder), nullptr);
            const CString stored = Stored(serverFolder + "/" + names[i]);
            ASSERT_TRUE(WriteFileBytes(stored, oldBytes[i]));
            ASSERT_TRUE(SetModifiedTime(stored, 1500000000 + i));
            const CString local = LocalFile(names[i], newBytes[i]);
            ASSERT_TRUE(SetModifiedTime(local, 1600000000 + i));
            panel.items.push_back(MakeItem(i, local, 0, static_cast<int>(newBytes[i].size())));
        }
        panel.answers = c.answers;
        ASSERT_TRUE(RunOnce());

        Expect want;
        want.Sent(UPN_SERVERSTATUS, 1).Sent(UPN_GETNEXTITEM, 0);
        for (int i = 0; i < 2; ++i) {
            want.Sent(UPN_GETSERVERPATH);
            if (i < c.questions) want.Sent(UPN_ASKREPLACE);
            const Outcome outcome = i == 0 ? c.first : c.second;
            if (outcome == KEPT) {
                want.Failure(i, UPFAIL_REPLACE_CANCELLED).Posted(UPN_FILESKIPPED, i);
            } else {
                want.Blocks(newBytes[i].size()).Sent(UPN_FILESUCCEEDED, i);
            }
            want.Sent(UPN_GETNEXTITEM, i == 0 ? 1 : -1);
        }
        want.Sent(UPN_RUNFINISHED);
        ExpectSameNotes(panel.Notes(), want.notes);

        const auto queries = panel.Queries();
        ASSERT_EQ(queries.size(), static_cast<size_t>(c.questions));
        for (int i = 0; i < c.questions; ++i) {
            const ReplaceQuery q = queries[i];
            EXPECT_STREQ(q.szName, names[i]);
            EXPECT_EQ(q.nLocalSize, static_cast<int>(newBytes[i].size()));
            EXPECT_EQ(q.tLocalModified, 1600000000 + i);
            EXPECT_EQ(q.nServerSize, static_cast<int>(oldBytes[i].size()));
            EXPECT_EQ(q.tServerModified, 1500000000 + i);
        }
        const auto messages = panel.DialogMessages();
        ASSERT_FALSE(messages.empty());
        EXPECT_STREQ(messages[0], "\xB7\xFE\xCE\xF1\xC6\xF7\xC9\xCF\xD2\xD1\xBE\xAD\xB4\xE6\xD4\xDA\xD2\xBB\xB8\xF6\xC3\xFB\xCE\xAA\"first.txt\"\xB5\xC4\xCE\xC4\xBC\xFE");

        const auto stored = StoredNames(serverFolder);
        for (int i = 0; i < 2; ++i) {
            const Outcome outcome = i == 0 ? c.first : c.second;
            ExpectStored(serverFolder + "/" + names[i], outcome == REPLACED ? newBytes[i] : oldBytes[i]);
            if (outcome != COPIED) continue;
            // The copy sits beside the original under a name of the server's choice.
            int copies = 0;
            for (const CString& name : stored) {
                std::string bytes;
                if (name != names[i] && ReadFileBytes(Stored(serverFolder + "/" + name), bytes) && bytes == newBytes[i])
                    ++copies;
            }
            EXPECT_EQ(copies, 1) << names[i];
        }
        size_t expectedFiles = 2;
        if (c.first == COPIED) ++expectedFiles;
        if (c.second == COPIED) ++expectedFiles;
        EXPECT_EQ(stored.size(), expectedFiles);
    }
    std::lock_guard<std::mutex> guard(log.lock);
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), CString("####\xB7\xA2\xCB\xCD\xCE\xC4\xBC\xFE:first.txt\xC8\xA1\xCF\xFB\xB3\xC9\xB9\xA6####")),
              log.lines.end());
}

// A run starts with a clear cancel event, whatever a stop of an earlier run left in it.
TEST_F(WorkerTest, StartClearsAStopLeftFromBefore) {
    panel.serverPath = "leftstop";
    panel.items = {MakeItem(0, LocalFile("a.bin", PatternBytes(10, 1)), 0, 10)};
    // Start and Wait are called directly below because RunOnce resets the event itself and would
    // hide whether Start does.
    worker.GetCancel().Set();
    worker.SetServer("127.0.0.1", CServerControl::Port());
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.Wait(60000));
    ExpectSameNotes(panel.Notes(), Expect().Sent(UPN_SERVERSTATUS, 1).Sent(UPN_GETNEXTITEM, 0).File(0, 10, -1)
                                       .Sent(UPN_RUNFINISHED, 0).notes);
}

// A start asked for while the run is still at work is refused and leaves the cancel event
// alone: a stop set just before it still stops that run.
TEST_F(WorkerTest, ARefusedStartKeepsTheStop) {
    panel.serverPath = "refusedstart";
    panel.items = {MakeItem(0, LocalFile("a.bin", PatternBytes(10, 1)), 0, 10),
                   MakeItem(1, LocalFile("b.bin", PatternBytes(10, 2)), 0, 10)};
    // Begins as true, so the check below also fails if the hook is never reached.
    bool restarted = true;
    // The worker waits while the panel handles a sent note, so the run is certain to be at work
    // when this hook calls Start.
    panel.onNote = [this, &restarted](const Note& n) {
        if (n.code != UPN_FILESUCCEEDED || n.arg != 0) return;
        worker.GetCancel().Set();
        restarted = worker.Start();
    };
    ASSERT_TRUE(RunOnce());
    EXPECT_FALSE(restarted);
    // The next item is still asked for and handed out before the stop is seen. The interruption
    // therefore carries index 1, and b.bin is not sent.
    ExpectSameNotes(panel.Notes(), Expect().Sent(UPN_SERVERSTATUS, 1).Sent(UPN_GETNEXTITEM, 0).File(0, 10, 1)
                                       .Sent(UPN_RUNINTERRUPTED, 1).notes);
}

TEST_F(WorkerTest, StopBeforeAFile) {
    panel.serverPath = "stopbefore";
    panel.items = {MakeItem(0, LocalFile("a.bin", PatternBytes(10, 1)), 0, 10),
                   MakeItem(1, LocalFile("b.bin", PatternBytes(10, 2)), 0, 10)};
    panel.onNote = [this](const Note& n) {
        // The stop falls between the answer and the work on the file. The run ends before it asks
        // for the server path, and the interruption names item 0.
        if (n.code == UPN_GETNEXTITEM && n.arg == 0) worker.GetCancel().Set();
    };
    ASSERT_TRUE(RunOnce());
    ExpectSameNotes(panel.Notes(),
                    Expect().Sent(UPN_SERVERSTATUS, 1).Sent(UPN_GETNEXTITEM, 0).Sent(UPN_RUNINTERRUPTED, 0).notes);
    EXPECT_TRUE(StoredNames("stopbefore").empty());
}

// The host stops the run while the worker reports the connection; the panel then has no run
// and hands out nothing: the run ends as interrupted, never as finished.
TEST_F(WorkerTest, StopWhileTheFirstItemIsAskedForIsNoFinish) {
    panel.serverPath = "stopasked";
    panel.items = {MakeItem(0, LocalFile("a.bin", PatternBytes(10, 1)), 0, 10)};
    panel.onNote = [this](const Note& n) {
        if (n.code == UPN_SERVERSTATUS && n.arg == 1) {
            worker.GetCancel().Set();
            // An empty list makes the panel answer -1, the same answer that ends EmptyList as
            // finished. The cancel event is what tells the two apart.
            panel.items.clear();
        }
    };
    ASSERT_TRUE(RunOnce());
    ExpectSameNotes(panel.Notes(),
                    Expect().Sent(UPN_SERVERSTATUS, 1).Sent(UPN_GETNEXTITEM, -1).Sent(UPN_RUNINTERRUPTED, -1).notes);
    EXPECT_TRUE(StoredNames("stopasked").empty());
}

TEST_F(WorkerTest, StopDuringAFileLeavesNothingOnTheServer) {
    // 128 blocks of 65536 bytes, so the stop after the first one comes long before the end of the
    // file.
    const size_t size = 8 * 1024 * 1024;
    panel.serverPath = "stopduring";
    panel.items = {MakeItem(0, LocalFile("big.bin", PatternBytes(size, 3)), 0, static_cast<int>(size)),
                   MakeItem(1, LocalFile("next.bin", PatternBytes(10, 4)), 0, 10)};
    panel.onNote = [this](const Note& n) {
        if (n.code == UPN_BLOCKSENT) worker.GetCancel().Set();
    };
    ASSERT_TRUE(RunOnce());
    const auto notes = panel.Notes();
    // The first block, then the stop is seen before the second one.
    ExpectSameNotes(notes, Expect()
                               .Sent(UPN_SERVERSTATUS, 1)
                               .Sent(UPN_GETNEXTITEM, 0)
                               .Sent(UPN_GETSERVERPATH)
                               .Sent(UPN_BLOCKSENT, 65536)
                               .Sent(UPN_RUNINTERRUPTED, 0)
                               .notes);
    // The listing includes temporary names, so this also shows that the part already sent is gone.
    EXPECT_TRUE(StoredNames("stopduring").empty());
    std::lock_guard<std::mutex> guard(log.lock);
    // One line, for big.bin: next.bin was not begun and so has no result to log.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_STREQ(log.lines[0], "####\xB7\xA2\xCB\xCD\xCE\xC4\xBC\xFE:big.bin\xD6\xD0\xB6\xCF\xB3\xC9\xB9\xA6####");
}

TEST_F(WorkerTest, UnreachableServerEndsTheRunWithAFailedConnect) {
    // A port that nobody listens on: bound once, then released.
    WSADATA wsa;
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
    CSocketHandle probe(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int length = sizeof address;
    ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ::ntohs(address.sin_port);
    probe.reset();
    ::WSACleanup();

    panel.items = {MakeItem(0, LocalFile("a.bin", PatternBytes(10, 1)), 0, 10)};
    ASSERT_TRUE(RunOnce(port));
    ExpectSameNotes(panel.Notes(), Expect().Sent(UPN_CONNECTFAILED).notes);
    std::lock_guard<std::mutex> guard(log.lock);
    ASSERT_EQ(log.lines.size(), 1u);
    CString line;
    line.Format("[CSSClientUpdate]\xC1\xAC\xBD\xD3\xB7\xFE\xCE\xF1\xC6\xF7:[127.0.0.1:%d]\xCA\xA7\xB0\xDC!\r\n", port);
    EXPECT_STREQ(log.lines[0], line);
}

TEST_F(WorkerTest, ServerKilledInTheMiddleOfARun) {
    struct Restart {
        ~Restart() { CServerControl::Start(); }
    } restart;
    panel.serverPath = "killed";
    for (int i = 0; i < 3; ++i) {
        CString name;
        name.Format("k%d.bin", i);
        panel.items.push_back(MakeItem(i, LocalFile(name, PatternBytes(1000, i)), 0, 1000));
    }
    bool killed = false;
    panel.onNote = [&](const Note& n) {
        if (n.code == UPN_FILESUCCEEDED && n.arg == 0) killed = CServerControl::Kill();
    };
    ASSERT_TRUE(RunOnce());
    EXPECT_TRUE(killed);
    Expect want;
    want.Sent(UPN_SERVERSTATUS, 1).Sent(UPN_GETNEXTITEM, 0).File(0, 1000, 1);
    // The failure closes the connection; the next file's connect fails and ends the run.
    want.Sent(UPN_GETSERVERPATH).Sent(UPN_SERVERSTATUS, 0).Failure(1, UPFAIL_CONNECTION_LOST).Sent(UPN_FILEFAILED, 1);
    want.Sent(UPN_GETNEXTITEM, 2).Failure(2, UPFAIL_CONNECT).Sent(UPN_CONNECTFAILED);
    ExpectSameNotes(panel.Notes(), want.notes);
}

TEST_F(WorkerTest, FileThatCannotBeOpenedFailsAndTheRunGoesOn) {
    panel.serverPath = "openfail";
    const auto bytes = PatternBytes(5, 9);
    panel.items = {MakeItem(0, folder + "missing.bin", 0, 5), MakeItem(1, LocalFile("there.bin", bytes), 0, 5)};
    ASSERT_TRUE(RunOnce());
    ExpectSameNotes(panel.Notes(), Expect()
                                       .Sent(UPN_SERVERSTATUS, 1)
                                       .Sent(UPN_GETNEXTITEM, 0)
                                       .Posted(UPN_OPENFAILED, 0)
                                       .Failure(0, UPFAIL_FILE_VANISHED)
                                       .Sent(UPN_FILEFAILED, 0)
                                       .Sent(UPN_GETNEXTITEM, 1)
                                       .File(1, 5, -1)
                                       .Sent(UPN_RUNFINISHED)
                                       .notes);
    ExpectStored("openfail/there.bin", bytes);
    std::lock_guard<std::mutex> guard(log.lock);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_STREQ(log.lines[0], "\xB7\xA2\xCB\xCD\xCE\xC4\xBC\xFE:missing.bin\xCA\xA7\xB0\xDC");
}

// A run whose thread throws ends the way a failed run ends, and the worker runs again
// afterwards: memory running out before the connection ends it as a failed connect; the log
// sink throwing after a file ends it with that file failed and the run finished.
TEST_F(WorkerTest, RunThatThrowsEndsAsAFailedRun) {
    const DWORD panelThread = ::GetWindowThreadProcessId(panel.Hwnd(), nullptr);
    const DWORD spared[] = {::GetCurrentThreadId(), panelThread};
    const auto exitCodeOfLastRun = [this] {
        CKernelHandle thread(::OpenThread(THREAD_QUERY_INFORMATION, FALSE, worker.GetThreadId()));
        DWORD code = STILL_ACTIVE;
        if (thread) ::GetExitCodeThread(thread.get(), &code);
        return code;
    };
    panel.serverPath = "nomemory";
    const auto bytes = PatternBytes(20, 4);
    panel.items = {MakeItem(0, LocalFile("a.bin", bytes), 0, 20), MakeItem(1, LocalFile("b.bin", bytes), 0, 20)};

    FailNextAllocationOutside({spared[0], spared[1]});  // the run's first allocation
    ASSERT_TRUE(RunOnce());
    EXPECT_TRUE(AllocationFailed());
    ExpectSameNotes(panel.Notes(), Expect().Sent(UPN_CONNECTFAILED).notes);
    EXPECT_EQ(exitCodeOfLastRun(), 1u);

    panel.Clear();
    log.throwOnNextLine = true;  // the line of a.bin's result
    ASSERT_TRUE(RunOnce());
    EXPECT_FALSE(log.throwOnNextLine);
    ExpectSameNotes(panel.Notes(), Expect()
                                       .Sent(UPN_SERVERSTATUS, 1)
                                       .Sent(UPN_GETNEXTITEM, 0)
                                       .Sent(UPN_GETSERVERPATH)
                                       .Blocks(20)
                                       .Failure(0, UPFAIL_INTERNAL)
                                       .Sent(UPN_FILEFAILED, 0)
                                       .Sent(UPN_RUNFINISHED)
                                       .notes);
    EXPECT_EQ(exitCodeOfLastRun(), 1u);
    EXPECT_EQ(StoredNames("nomemory"), std::vector<CString>{"a.bin"});  // b.bin was not started

    panel.Clear();
    panel.items = {MakeItem(0, LocalFile("c.bin", bytes), 0, 20)};
    ASSERT_TRUE(RunOnce());
    EXPECT_EQ(exitCodeOfLastRun(), 0u);
    ExpectSameNotes(panel.Notes(),
                    Expect().Sent(UPN_SERVERSTATUS, 1).Sent(UPN_GETNEXTITEM, 0).File(0, 20, -1).Sent(UPN_RUNFINISHED).notes);
    ExpectStored("nomemory/c.bin", bytes);
}

// A panel that stops answering (its window gone, or no run of its own) ends the run instead
// of having the last item sent again and again.
TEST_F(WorkerTest, UnansweredQuestionEndsTheRun) {
    panel.serverPath = "unanswered";
    panel.items = {MakeItem(0, LocalFile("u.bin", PatternBytes(3, 1)), 0, 3), MakeItem(1, LocalFile("v.bin", PatternBytes(3, 2)), 0, 3)};
    // Two items are listed, yet the expected notes end with -1 after the first. Sending u.bin
    // again, or going on to v.bin, would add notes.
    panel.answerItems = false;
    ASSERT_TRUE(RunOnce());
    ExpectSameNotes(panel.Notes(),
                    Expect().Sent(UPN_SERVERSTATUS, 1).Sent(UPN_GETNEXTITEM, 0).File(0, 3, -1).Sent(UPN_RUNFINISHED).notes);
}

TEST_F(WorkerTest, StopDuringTheStartDelayEndsTheRunSilently) {
    // A delay of 10 seconds leaves ample time for Stop to come before the connection.
    worker.SetWaitTimeout(10000);
    worker.SetServer("127.0.0.1", CServerControl::Port());
    ASSERT_TRUE(worker.Start());
    const DWORD start = ::GetTickCount();
    EXPECT_TRUE(worker.Stop());
    // Half the delay as the limit shows that Stop cut the wait short. The unsigned difference
    // stays right even when the tick count wraps around.
    EXPECT_LT(::GetTickCount() - start, 5000u);
    EXPECT_TRUE(panel.Notes().empty());
}

TEST_F(WorkerTest, OneBusyRunAtATime) {
    CKernelHandle release(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    panel.serverPath = "busy";
    panel.items = {MakeItem(0, LocalFile("busy.bin", PatternBytes(3, 1)), 0, 3)};
    CKernelHandle asked(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // The hook holds up the panel's thread and with it the worker. "asked" tells the test that the
    // run has come this far, and "release" lets it go on; the limit of 10000 ms keeps a failing
    // test from hanging. Both events are reset by hand, so a signal given early is not lost.
    panel.onNote = [&](const Note& n) {
        if (n.code == UPN_GETSERVERPATH) {
            ::SetEvent(asked.get());
            ::WaitForSingleObject(release.get(), 10000);
        }
    };
    worker.SetServer("127.0.0.1", CServerControl::Port());
    ASSERT_TRUE(worker.Start());
    ASSERT_EQ(::WaitForSingleObject(asked.get(), 10000), WAIT_OBJECT_0);
    EXPECT_FALSE(worker.Start());  // the first run is still at work
    ::SetEvent(release.get());
    ASSERT_TRUE(worker.Wait(30000));
    ExpectSameNotes(panel.Notes(),
                    Expect().Sent(UPN_SERVERSTATUS, 1).Sent(UPN_GETNEXTITEM, 0).File(0, 3, -1).Sent(UPN_RUNFINISHED).notes);
}

// Open handles of this process. Wine's GetProcessHandleCount gives 0, so the handle values
// are probed there instead.
DWORD CountOpenHandles() {
    DWORD count = 0;
    if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count > 0) return count;
    // Handle values are multiples of 4, so this tries 4 to 65532. The query succeeds for open
    // handles, and one with a higher value would not be counted.
    for (ULONG_PTR value = 4; value < 4 * 16384; value += 4) {
        DWORD flags = 0;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

// Each run's thread and stop event are released by the next Start, also when that Start
// comes while the last run is still handing in its final notification.
TEST_F(WorkerTest, ManyRunsLeaveNoHandlesBehind) {
    panel.serverPath = "many";
    const auto bytes = PatternBytes(100, 5);
    int runNo = 0;
    auto runs = [&](int count) {
        for (int i = 0; i < count; ++i) {
            panel.Clear();
            CString name;
            // A new name for every run, m1.bin to m33.bin: a name already on the server would
            // bring up the question about replacing it.
            name.Format("m%d.bin", ++runNo);
            panel.items = {MakeItem(0, LocalFile(name, bytes), 0, 100)};
            worker.GetCancel().Reset();
            worker.SetServer("127.0.0.1", CServerControl::Port());
            if (!worker.Start()) return false;
            // Waits for the final note, not for the end of the thread, so that the next Start can
            // come while the old thread is still on its way out. RunOnce would wait for the thread
            // and miss this.
            if (::WaitForSingleObject(panel.RunEnded(), 30000) != WAIT_OBJECT_0) return false;
        }
        return worker.Wait(30000);
    };
    // Some runs before the first count, so that handles opened once and then kept do not look like
    // a leak.
    ASSERT_TRUE(runs(3));
    const DWORD before = CountOpenHandles();
    ASSERT_TRUE(runs(30));
    const DWORD after = CountOpenHandles();
    EXPECT_GT(before, 0u);
    // One handle lost per run would add 30, far above the 4 allowed for chance changes elsewhere
    // in the process.
    EXPECT_LE(after, before + 4) << "before " << before << ", after " << after;
    ExpectSameNotes(panel.Notes(),
                    Expect().Sent(UPN_SERVERSTATUS, 1).Sent(UPN_GETNEXTITEM, 0).File(0, 100, -1).Sent(UPN_RUNFINISHED).notes);
}

// A run that hangs in the panel is ended by force after the 5000 ms wait of Stop.
TEST_F(WorkerTest, StopEndsAHangingRunByForce) {
    CKernelHandle release(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    CKernelHandle asked(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    panel.serverPath = "hang";
    panel.items = {MakeItem(0, LocalFile("hang.bin", PatternBytes(3, 1)), 0, 3)};
    // Waits far longer than Stop does, so the run cannot end by itself while Stop is measured.
    panel.onNote = [&](const Note& n) {
        if (n.code == UPN_GETSERVERPATH) {
            ::SetEvent(asked.get());
            ::WaitForSingleObject(release.get(), 30000);
        }
    };
    worker.SetServer("127.0.0.1", CServerControl::Port());
    ASSERT_TRUE(worker.Start());
    ASSERT_EQ(::WaitForSingleObject(asked.get(), 10000), WAIT_OBJECT_0);
    const DWORD start = ::GetTickCount();
    // False tells that the run had to be ended by force; a run that ends by itself in time gives
    // true.
    EXPECT_FALSE(worker.Stop());
    const DWORD elapsed = ::GetTickCount() - start;
    // Slightly below 5000 because the tick count moves in steps of some milliseconds. The upper
    // limit stays well under the 30000 ms of the hook, so a Stop that waited for the hook would
    // fail.
    EXPECT_GE(elapsed, 4900u);
    EXPECT_LT(elapsed, 9000u);
    EXPECT_TRUE(worker.Wait(0));  // nothing is held any more
    ::SetEvent(release.get());
    // The worker is usable again.
    panel.Clear();
    panel.onNote = nullptr;
    panel.items = {MakeItem(0, LocalFile("after.bin", PatternBytes(3, 2)), 0, 3)};
    ASSERT_TRUE(RunOnce());
    ExpectSameNotes(panel.Notes(),
                    Expect().Sent(UPN_SERVERSTATUS, 1).Sent(UPN_GETNEXTITEM, 0).File(0, 3, -1).Sent(UPN_RUNFINISHED).notes);
}

// Item records as a faulty panel might hand them over: each fails on its own and the run goes on.
TEST_F(WorkerTest, BrokenItemRecordsFailWithoutHarm) {
    panel.serverPath = "broken";
    const CString good = LocalFile("good.bin", PatternBytes(4, 1));
    const CString other = LocalFile("other.bin", PatternBytes(4, 2));
    // Made with an empty path first to fill in the other fields; the path is then overwritten up
    // to its last byte, which leaves no NUL.
    UploadItem noNul = MakeItem(2, "", 0, 4);
    std::memset(noNul.szPath, 'x', sizeof noNul.szPath);
    panel.items = {MakeItem(0, good, 100000, 4),  // relative start past the end: no name
                   MakeItem(1, good, -7, 4),      // negative: taken as a file added by itself
                   noNul, MakeItem(3, other, 0, 4)};
    ASSERT_TRUE(RunOnce());
    const auto notes = panel.Notes();
    ASSERT_FALSE(notes.empty());
    // The final note is checked by itself, since what comes before it is left open apart from each
    // item's result.
    EXPECT_EQ(notes.back(), (Note{UPN_RUNFINISHED, 0, true}));
    // Finds the first result note for an item, success or failure, and passes over the other
    // notes.
    auto resultOf = [&](int index) {
        for (const Note& n : notes)
            if ((n.code == UPN_FILESUCCEEDED || n.code == UPN_FILEFAILED) && n.arg == index) return n.code;
        return 0u;
    };
    EXPECT_EQ(resultOf(0), static_cast<UINT>(UPN_FILEFAILED));
    EXPECT_EQ(resultOf(1), static_cast<UINT>(UPN_FILESUCCEEDED));
    EXPECT_EQ(resultOf(2), static_cast<UINT>(UPN_FILEFAILED));
    EXPECT_EQ(resultOf(3), static_cast<UINT>(UPN_FILESUCCEEDED));
}

TEST(CSSClientUpdate, ServerAddressKeepsItsFirstSixteenCharacters) {
    struct Case {
        const char* given;
        const char* kept;
    } cases[] = {
        {"files.school.edu", "files.school.edu"},  // 16: the most the panel hands over
        {"192.168.100.200", "192.168.100.200"},
        {"123.123.123.123.example.invalid", "123.123.123.123."},
        {"10.0.0.1", "10.0.0.1"},
        {"", ""},
        {nullptr, ""},
    };
    // Neither a log nor a window is needed, as no run is started and just the stored address and
    // port are read.
    CSSClientUpdate worker(nullptr, nullptr);
    // Starts with an address over the limit, so a shorter one that did not end properly would show
    // the rest of this one behind it.
    worker.SetServer("255.255.255.255.example", 7);  // nothing of a longer address stays
    for (const Case& c : cases) {
        // The null case gets a text of its own, so its trace can be told from that of the empty
        // address.
        SCOPED_TRACE(c.given ? c.given : "(null)");
        worker.SetServer(c.given, 1);
        EXPECT_STREQ(worker.GetServerAddress(), c.kept);
        EXPECT_EQ(worker.GetServerPort(), 1);
    }
}

}  // namespace
