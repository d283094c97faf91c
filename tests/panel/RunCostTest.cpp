// A run's per-file work on the panel's side, through the real worker against the real
// zelkor-server: the worker waits for the panel only where it needs the panel's answer or
// where the host must hear of a file before the next one starts, and each file's handlers
// ask the system nothing that stays the same from file to file. Under Wine a sent message
// the worker waits for, and each wineserver round trip, costs far more than the panel's own
// work; the times are scripts/bench's job.
#include "ImportPatch.h"
#include "PanelFixture.h"
#include "ServerControl.h"
#include "engine/SSClientUpdate.h"
#include "panel/PanelTexts.h"
#include "protocol/UploadProtocol.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <ostream>

using namespace panel_text;

namespace {

// The worker notifications the panel's window is handling, innermost last, and what runs
// as each one reaches the panel's window, before its handler, and once its handler is done.
std::vector<WPARAM> g_handling;
std::function<void(WPARAM)> g_beforeNotice;
std::function<void(WPARAM)> g_afterNotice;

WPARAM Handling() { return g_handling.empty() ? 0 : g_handling.back(); }

// True while the worker still waits for the answer to the message being handled.
bool WorkerWaits() { return (::InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) == ISMEX_SEND; }

LRESULT CALLBACK BeforeWindow(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->message == WM_UPLOAD_NOTIFY) {
        if (g_beforeNotice) g_beforeNotice(sent->wParam);
        g_handling.push_back(sent->wParam);
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK AfterWindow(int code, WPARAM wParam, LPARAM lParam) {
    const auto* done = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && done->message == WM_UPLOAD_NOTIFY && !g_handling.empty()) {
        g_handling.pop_back();
        if (g_afterNotice) g_afterNotice(done->wParam);
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// Keeps g_handling while it lives.
class CHandlingWatch {
public:
    CHandlingWatch() { g_handling.clear(); }
    ~CHandlingWatch() {
        g_beforeNotice = nullptr;
        g_afterNotice = nullptr;
        ::UnhookWindowsHookEx(m_after);
        ::UnhookWindowsHookEx(m_before);
    }
    CHandlingWatch(const CHandlingWatch&) = delete;
    CHandlingWatch& operator=(const CHandlingWatch&) = delete;
    bool IsReady() const { return m_before && m_after; }

private:
    HHOOK m_before = ::SetWindowsHookExA(WH_CALLWNDPROC, &BeforeWindow, nullptr, ::GetCurrentThreadId());
    HHOOK m_after = ::SetWindowsHookExA(WH_CALLWNDPROCRET, &AfterWindow, nullptr, ::GetCurrentThreadId());
};

// Every text the panel draws (the status line, the bars' percentages), with the worker
// notification it was drawn for and whether the worker was still waiting.
struct Drawn {
    WPARAM code;
    bool workerWaits;
    std::string text;
    bool IsBarCaption() const { return !text.empty() && text.back() == '%'; }
};
std::vector<Drawn> g_drawn;
decltype(&::DrawTextA) g_systemDrawTextA = nullptr;

int WINAPI DrawTextNoted(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format) {
    if (Handling()) g_drawn.push_back({Handling(), WorkerWaits(), length < 0 ? std::string(text) : std::string(text, length)});
    return g_systemDrawTextA(dc, text, length, rect, format);
}

// What the handlers of worker notifications ask the system; the debugger lines come from
// the worker's thread.
int g_childLookups = 0;
int g_fontsMade = 0;
std::mutex g_linesLock;
std::vector<std::string> g_debugLines;
decltype(&::GetDlgItem) g_systemGetDlgItem = nullptr;
decltype(&::CreateFontIndirectA) g_systemCreateFontIndirectA = nullptr;
decltype(&::OutputDebugStringA) g_systemOutputDebugStringA = nullptr;

HWND WINAPI GetDlgItemCounted(HWND dialog, int id) {
    if (Handling()) ++g_childLookups;
    return g_systemGetDlgItem(dialog, id);
}
HFONT WINAPI CreateFontIndirectCounted(const LOGFONTA* font) {
    if (Handling()) ++g_fontsMade;
    return g_systemCreateFontIndirectA(font);
}
void WINAPI OutputDebugStringNoted(LPCSTR text) {
    {
        std::lock_guard<std::mutex> lock(g_linesLock);
        g_debugLines.emplace_back(text ? text : "(null)");
    }
    g_systemOutputDebugStringA(text);
}

template <typename Function>
void* StandIn(Function* function) { return reinterpret_cast<void*>(function); }

// The handling watch, with every text drawn while it lives noted in g_drawn.
class CDrawingWatch {
public:
    bool IsReady() const { return m_handling.IsReady() && m_drawText.IsInstalled(); }

private:
    CHandlingWatch m_handling;
    CImportPatch m_drawText{"user32.dll", "DrawTextA", StandIn(&DrawTextNoted),
                            reinterpret_cast<void**>(&g_systemDrawTextA)};
};

std::string Running(int started, int succeeded, int failed, int total) {
    char text[128];
    std::snprintf(text, sizeof text, kFmtRunning, started, succeeded, failed, total);
    return text;
}

const char* const kNames[3] = {"first.txt", "second.txt", "third.txt"};
const int kBlocks[3] = {1, 2, 3};  // each file's data blocks: the file bar's range for it

// The file bar as it stands.
struct Bar {
    int max;
    int pos;
    bool operator==(const Bar& other) const { return max == other.max && pos == other.pos; }
};
std::ostream& operator<<(std::ostream& out, const Bar& bar) { return out << bar.pos << " of " << bar.max; }
Bar FileBar(CUploadDlg& panel) {
    int low = 0, high = 0;
    panel.m_progressFile.GetRange(low, high);
    return {high, panel.m_progressFile.GetPos()};
}

}  // namespace

class RunCostTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        ASSERT_NE(CServerControl::Port(), 0) << "run under tests/support/with-server.sh";
        panel->SetIPPort("127.0.0.1", CServerControl::Port());
        panel->SetUploadPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
        AcceptEverything();
        for (int file = 0; file < 3; ++file) {
            paths[file] = temp.MakeFile(kNames[file], (kBlocks[file] - 1) * static_cast<long long>(zelkor::UPLOAD_BLOCK_SIZE) + 100);
            ChooseInBox(paths[file]);
        }
        ASSERT_EQ(panel->GetItemCount(), 3);
    }
    // Starts the run and waits for its end and its worker's.
    void RunToItsEnd() {
        ASSERT_TRUE(panel->StartUpload());
        ASSERT_TRUE(PumpUntil([this] { return !panel->IsUploading(); }, 30000));
        ASSERT_TRUE(PumpUntil([this] { return panel->GetWorker()->Wait(0); }, 15000));
    }
    // The run to its end and its worker's thread to its end.
    void Run() {
        ASSERT_NO_FATAL_FAILURE(RunToItsEnd());
        ASSERT_EQ(panel->GetFilesListEx(ITEM_SUCCEEDED), "first.txt|second.txt|third.txt");
    }
    std::string paths[3];
};

TEST_F(RunCostTest, TheWorkerGoesOnWhileTheNewFileIsShownAndWaitsWhileAFinishedOneIs) {
    // What the panel shows when the worker next asks it something, for each file.
    struct Shown {
        std::string row;
        std::string statusLine;
    };
    std::vector<Shown> atServerPath;
    std::vector<Bar> atFirstBlock;
    bool blockSeen = true;
    std::vector<bool> hostHeardWhileWorkerWaits;
    host.onEvent = [&](const HostEvent& event) {
        if (event.kind == HNK_FILERESULT) hostHeardWhileWorkerWaits.push_back(WorkerWaits());
    };
    g_drawn.clear();
    {
        CDrawingWatch watch;
        ASSERT_TRUE(watch.IsReady());
        g_beforeNotice = [&](WPARAM code) {
            if (code == UPN_GETSERVERPATH) {
                const int row = static_cast<int>(atServerPath.size());
                atServerPath.push_back(
                    {panel->m_listFiles.GetItemText(row, 3).GetString(), panel->GetStatusLineText().GetString()});
                blockSeen = false;
            }
            if (code == UPN_BLOCKSENT && !blockSeen) {
                atFirstBlock.push_back(FileBar(*panel));
                blockSeen = true;
            }
        };
        Run();
    }

    // Handing out a file: the worker has its item before the panel draws the new file, and
    // the file bar's reset is drawn while the worker announces the file...
    int drawnForNextItem = 0, drawnForResult = 0, barResetsDrawn = 0;
    for (const Drawn& drawn : g_drawn) {
        if (drawn.code == UPN_GETNEXTITEM) {
            ++drawnForNextItem;
            EXPECT_FALSE(drawn.workerWaits) << "the worker waited for the panel's drawing of a new file";
            EXPECT_FALSE(drawn.IsBarCaption()) << "the file bar drawn while the worker opens its file: " << drawn.text;
        }
        if (drawn.code == UPN_GETSERVERPATH && drawn.IsBarCaption()) {
            ++barResetsDrawn;
            EXPECT_FALSE(drawn.workerWaits) << "the worker waited for the file bar's reset";
            EXPECT_EQ(drawn.text, "0%");
        }
        if (drawn.code == UPN_FILESUCCEEDED) {
            ++drawnForResult;
            EXPECT_TRUE(drawn.workerWaits) << "the worker went on before the panel showed a file's result";
        }
    }
    EXPECT_GE(drawnForNextItem, 3);  // at least the status line, for each file
    EXPECT_GE(drawnForResult, 3);
    // The first file's bar already stands at 0; each later one goes back from full.
    EXPECT_EQ(barResetsDrawn, 2);
    // ... the row and the status line show it before the worker's next question is
    // answered, and the bar is reset for it before its first block is counted.
    ASSERT_EQ(atServerPath.size(), 3u);
    ASSERT_EQ(atFirstBlock.size(), 3u);
    for (int file = 0; file < 3; ++file) {
        EXPECT_EQ(atServerPath[file].row, kStatusUploading) << kNames[file];
        EXPECT_EQ(atServerPath[file].statusLine, Running(file + 1, file, 0, 3)) << kNames[file];
        EXPECT_EQ(atFirstBlock[file], (Bar{kBlocks[file], 0})) << kNames[file];
    }
    // The host hears of each file while the worker waits: the next file starts after that.
    EXPECT_EQ(hostHeardWhileWorkerWaits, (std::vector<bool>{true, true, true}));
}

TEST_F(RunCostTest, EachFileAsksTheSystemOnlyWhatItNeeds) {
    g_childLookups = g_fontsMade = 0;
    g_debugLines.clear();
    {
        CHandlingWatch watch;
        ASSERT_TRUE(watch.IsReady());
        CImportPatch childLookup("user32.dll", "GetDlgItem", StandIn(&GetDlgItemCounted),
                                 reinterpret_cast<void**>(&g_systemGetDlgItem));
        CImportPatch fonts("gdi32.dll", "CreateFontIndirectA", StandIn(&CreateFontIndirectCounted),
                           reinterpret_cast<void**>(&g_systemCreateFontIndirectA));
        CImportPatch debugger("kernel32.dll", "OutputDebugStringA", StandIn(&OutputDebugStringNoted),
                              reinterpret_cast<void**>(&g_systemOutputDebugStringA));
        ASSERT_TRUE(childLookup.IsInstalled());
        ASSERT_TRUE(fonts.IsInstalled());
        ASSERT_TRUE(debugger.IsInstalled());
        Run();
    }
    // The status line's place and font are the same for every file.
    EXPECT_EQ(g_childLookups, 0);
    EXPECT_EQ(g_fontsMade, 0);
    // One message to the debugger per log line, the line and its line end together:
    // "sending file %s succeeded".
    std::vector<std::string> expected;
    for (const char* name : kNames)
        expected.push_back(std::string("\xB7\xA2\xCB\xCD\xCE\xC4\xBC\xFE:") + name + "\xB3\xC9\xB9\xA6\n");
    std::lock_guard<std::mutex> lock(g_linesLock);
    EXPECT_EQ(g_debugLines, expected);
}

TEST_F(RunCostTest, TheFileBarIsResetForAFileThatCannotBeOpenedAndAUserChangeInBetweenStays) {
    // The second file is gone when its turn comes: the worker reports it failed without
    // asking for a destination path.
    ASSERT_TRUE(::DeleteFileA(paths[1].c_str()));
    std::vector<Bar> afterFailure;
    std::vector<Bar> afterUserAdd;
    std::vector<Bar> atFirstBlock;
    int serverPaths = 0;
    bool blockSeen = true;
    bool countBarDrawing = false;
    int barDrawnAfterUserAdd = -1;  // bar captions drawn from the user's add to the file's first block
    {
        CDrawingWatch watch;
        ASSERT_TRUE(watch.IsReady());
        g_beforeNotice = [&](WPARAM code) {
            if (code == UPN_GETSERVERPATH && ++serverPaths == 2) {
                // The third file is handed out and not yet announced: the user adds a file,
                // which sets the file bar. The bar is the third file's when that happens,
                // and nothing redraws it as a late reset afterwards.
                ChooseInBox(temp.MakeFile("fourth.txt", 100));
                afterUserAdd.push_back(FileBar(*panel));
                g_drawn.clear();
                countBarDrawing = true;
            }
            if (code == UPN_GETSERVERPATH) blockSeen = false;
            if (code == UPN_BLOCKSENT && !blockSeen) {
                atFirstBlock.push_back(FileBar(*panel));
                blockSeen = true;
                if (countBarDrawing)
                    barDrawnAfterUserAdd = static_cast<int>(std::count_if(
                        g_drawn.begin(), g_drawn.end(), [](const Drawn& drawn) { return drawn.IsBarCaption(); }));
                countBarDrawing = false;
            }
        };
        g_afterNotice = [&](WPARAM code) {
            if (code == UPN_FILEFAILED) afterFailure.push_back(FileBar(*panel));
        };
        g_drawn.clear();
        RunToItsEnd();
    }
    EXPECT_EQ(panel->GetFilesListEx(ITEM_FAILED), "second.txt");
    EXPECT_EQ(panel->GetFilesListEx(ITEM_SUCCEEDED), "first.txt|third.txt|fourth.txt");
    // The file that failed to open had its bar: its range, at 0.
    EXPECT_EQ(afterFailure, (std::vector<Bar>{{kBlocks[1], 0}}));
    EXPECT_EQ(afterUserAdd, (std::vector<Bar>{{kBlocks[2], 0}}));
    EXPECT_EQ(barDrawnAfterUserAdd, 0);
    // The first, third and added files, each from 0 of its own range.
    EXPECT_EQ(atFirstBlock, (std::vector<Bar>{{kBlocks[0], 0}, {kBlocks[2], 0}, {1, 0}}));
}
