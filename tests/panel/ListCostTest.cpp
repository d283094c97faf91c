// The panel's list at scale asks the system only what each step needs: adding a folder asks
// the file system once per file (the folder search brings each file's size), every row leaves
// the list in one call with no notice per row, and no message to the routed list looks its
// object up in a window property. Under Wine each of those would be a wineserver round trip
// per row, many times what the list itself costs. The steps' times are scripts/bench's job.
#include "ImportPatch.h"
#include "PanelFixture.h"
#include "res/resource.h"

#include <commctrl.h>

#include <functional>

namespace {

const int kRows = 300;

// What the code under test asked while the counters ran.
struct Asked {
    int fileSystem = 0;       // attributes, sizes, folder searches, opened files
    int windowProperty = 0;   // window property lookups
    int deleteItemNotices = 0;  // LVN_DELETEITEM from a list to its parent
    int deleteItemCalls = 0;    // LVM_DELETEITEM to a list
    int deleteAllCalls = 0;     // LVM_DELETEALLITEMS to a list
};
Asked g_asked;

decltype(&::GetFileAttributesA) g_systemGetFileAttributesA = nullptr;
decltype(&::GetFileAttributesExA) g_systemGetFileAttributesExA = nullptr;
decltype(&::FindFirstFileA) g_systemFindFirstFileA = nullptr;
decltype(&::FindNextFileA) g_systemFindNextFileA = nullptr;
decltype(&::CreateFileA) g_systemCreateFileA = nullptr;
decltype(&::GetPropA) g_systemGetPropA = nullptr;

DWORD WINAPI CountedGetFileAttributesA(LPCSTR path) {
    ++g_asked.fileSystem;
    return g_systemGetFileAttributesA(path);
}
BOOL WINAPI CountedGetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID data) {
    ++g_asked.fileSystem;
    return g_systemGetFileAttributesExA(path, level, data);
}
HANDLE WINAPI CountedFindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA found) {
    ++g_asked.fileSystem;
    return g_systemFindFirstFileA(pattern, found);
}
BOOL WINAPI CountedFindNextFileA(HANDLE search, LPWIN32_FIND_DATAA found) {
    ++g_asked.fileSystem;
    return g_systemFindNextFileA(search, found);
}
HANDLE WINAPI CountedCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
    ++g_asked.fileSystem;
    return g_systemCreateFileA(path, access, share, security, disposition, flags, templateFile);
}
HANDLE WINAPI CountedGetPropA(HWND hwnd, LPCSTR name) {
    ++g_asked.windowProperty;
    return g_systemGetPropA(hwnd, name);
}

// Sees every message sent on this thread before its window does.
LRESULT CALLBACK CountListTraffic(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (sent->message == LVM_DELETEITEM) ++g_asked.deleteItemCalls;
        if (sent->message == LVM_DELETEALLITEMS) ++g_asked.deleteAllCalls;
        if (sent->message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(sent->lParam)->code == LVN_DELETEITEM)
            ++g_asked.deleteItemNotices;
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// Counts what is asked from its start to its end.
class CAskedCounter {
public:
    CAskedCounter() { g_asked = Asked{}; }
    ~CAskedCounter() { ::UnhookWindowsHookEx(m_hook); }
    CAskedCounter(const CAskedCounter&) = delete;
    CAskedCounter& operator=(const CAskedCounter&) = delete;
    bool IsReady() const { return m_hook != nullptr; }

private:
    template <typename Function>
    static void* StandIn(Function* counted) { return reinterpret_cast<void*>(counted); }

    CImportPatch m_attributes{"kernel32.dll", "GetFileAttributesA", StandIn(&CountedGetFileAttributesA),
                              reinterpret_cast<void**>(&g_systemGetFileAttributesA)};
    CImportPatch m_attributesEx{"kernel32.dll", "GetFileAttributesExA", StandIn(&CountedGetFileAttributesExA),
                                reinterpret_cast<void**>(&g_systemGetFileAttributesExA)};
    CImportPatch m_findFirst{"kernel32.dll", "FindFirstFileA", StandIn(&CountedFindFirstFileA),
                             reinterpret_cast<void**>(&g_systemFindFirstFileA)};
    CImportPatch m_findNext{"kernel32.dll", "FindNextFileA", StandIn(&CountedFindNextFileA),
                            reinterpret_cast<void**>(&g_systemFindNextFileA)};
    CImportPatch m_open{"kernel32.dll", "CreateFileA", StandIn(&CountedCreateFileA),
                        reinterpret_cast<void**>(&g_systemCreateFileA)};
    CImportPatch m_property{"user32.dll", "GetPropA", StandIn(&CountedGetPropA),
                            reinterpret_cast<void**>(&g_systemGetPropA)};
    HHOOK m_hook = ::SetWindowsHookExA(WH_CALLWNDPROC, &CountListTraffic, nullptr, ::GetCurrentThreadId());
};

}  // namespace

class ListCostTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        folder = temp.MakeFolder("many");
        for (int i = 0; i < kRows; ++i) temp.MakeFile("many\\f" + std::to_string(i) + ".txt", 10);
        AcceptEverything();
        ClickType(IDC_UPLOAD_TYPE_FOLDER);
    }
    void AddFolder() {
        ChooseInBox(folder);
        ASSERT_EQ(panel->GetItemCount(), kRows);
    }

    std::string folder;
};

TEST_F(ListCostTest, EachStepAsksTheSystemOnlyWhatItNeeds) {
    CString names;
    const std::function<void()> none = [] {};
    const std::function<void()> addFolder = [&] { AddFolder(); };
    auto listed = [&] { return std::count(names.GetString(), names.GetString() + names.GetLength(), '|') == kRows - 1; };
    // The folder's own questions: the chosen path, its search, "." and "..", the search's end.
    const int folderQuestions = 8;
    struct Case {
        const char* step;
        std::function<void()> before;  // brings the panel to the state the step starts from
        std::function<void()> run;     // the step, counted
        std::function<bool()> done;
        int fileSystemAtLeast;  // the folder search alone tells of every file: the count works
        int fileSystemAtMost;
        int deleteAllCalls;  // the list emptied in one call
    } cases[] = {
        {"adding the folder", none, addFolder, [&] { return panel->GetItemCount() == kRows; },
         kRows, kRows + folderQuestions, 0},
        {"GetFilesList", none, [&] { names = panel->GetFilesList(); }, listed, 0, 0, 0},
        {"GetFilesListEx", none, [&] { names = panel->GetFilesListEx(ITEM_WAITING | ITEM_FAILED); }, listed, 0, 0, 0},
        {"deleting every row", none, [&] { ::SendMessageA(panel->m_hWnd, WM_COMMAND, ID_UPLOAD_DELETE_ALL, 0); },
         [&] { return panel->GetItemCount() == 0 && panel->GetListBytes() == 0; }, 0, 0, 1},
        {"the clear on a change of type", addFolder, [&] { ClickType(IDC_UPLOAD_TYPE_COURSE); },
         [&] { return panel->GetItemCount() == 0 && ::SendMessageA(List(), LVM_GETITEMCOUNT, 0, 0) == 0; }, 0, 0, 1},
        {"destroying the host",
         [&] {
             ClickType(IDC_UPLOAD_TYPE_FOLDER);
             AddFolder();
         },
         [&] { host.DestroyWindow(); }, [&] { return panel->m_hWnd == nullptr; }, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        c.before();
        {
            CAskedCounter counter;
            ASSERT_TRUE(counter.IsReady());
            c.run();
        }
        EXPECT_TRUE(c.done());
        EXPECT_GE(g_asked.fileSystem, c.fileSystemAtLeast);
        EXPECT_LE(g_asked.fileSystem, c.fileSystemAtMost);
        EXPECT_EQ(g_asked.windowProperty, 0);
        EXPECT_EQ(g_asked.deleteItemNotices, 0);
        EXPECT_EQ(g_asked.deleteItemCalls, 0);
        EXPECT_EQ(g_asked.deleteAllCalls, c.deleteAllCalls);
    }
}
