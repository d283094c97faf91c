// The panel's list at scale, against a bare list view with the same rows measured in the same
// process: adding a folder, the name lists, deleting every row, the clear on a change of type
// and destroying the host stay within a small factor of what the list itself costs.
#include "PanelFixture.h"
#include "bench/BareList.h"
#include "bench/WinBenchFiles.h"
#include "res/resource.h"

#include <functional>

namespace {

const int kRows = 2000;

struct BareFigures {
    double fill = 0;
    double readBack = 0;
    double deleteAll = 0;
};

}  // namespace

class ListSpeedTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        folder = temp.MakeFolder("many");
        for (int i = 0; i < kRows; ++i) temp.MakeFile("many\\f" + std::to_string(i) + ".txt", 10);
        bench::CBareList bare;
        ASSERT_TRUE(bare.IsReady());
        figures.fill = bare.Fill(folder, kRows);
        long long bytes = 0;
        int checked = 0;
        figures.readBack = bare.ReadBack(&bytes, &checked);
        ASSERT_EQ(checked, kRows);
        figures.deleteAll = bare.DeleteAll();
        AcceptEverything();
        ClickType(IDC_UPLOAD_TYPE_FOLDER);
    }
    void AddFolder() {
        ChooseInBox(folder);
        ASSERT_EQ(panel->GetItemCount(), kRows);
    }

    std::string folder;
    BareFigures figures;
};

// Each bound is a few times the bare list's own cost plus a little for the panel's records;
// a panel that pays a wineserver round trip per list message, or deletes row by row with the
// list redrawing, is many times over it.
TEST_F(ListSpeedTest, EachStepCostsAboutWhatTheListItselfCosts) {
    CString names;
    const std::function<void()> none = [] {};
    const std::function<void()> addFolder = [&] { AddFolder(); };
    struct Case {
        const char* step;
        std::function<void()> before;  // brings the panel to the state the step starts from
        std::function<void()> run;  // the step, timed
        double bare;   // the bare list's cost of the same work
        double slack;  // seconds on top of three times that
        std::function<bool()> done;
    } cases[] = {
        {"adding the folder", none, addFolder, figures.fill, 0.08, [&] { return panel->GetItemCount() == kRows; }},
        {"GetFilesList", none, [&] { names = panel->GetFilesList(); }, figures.readBack, 0.03,
         [&] { return std::count(names.GetString(), names.GetString() + names.GetLength(), '|') == kRows - 1; }},
        {"GetFilesListEx", none, [&] { names = panel->GetFilesListEx(ITEM_WAITING | ITEM_FAILED); }, figures.readBack,
         0.03, [&] { return std::count(names.GetString(), names.GetString() + names.GetLength(), '|') == kRows - 1; }},
        {"deleting every row", none, [&] { ::SendMessageA(panel->m_hWnd, WM_COMMAND, ID_UPLOAD_DELETE_ALL, 0); },
         figures.deleteAll, 0.05, [&] { return panel->GetItemCount() == 0 && panel->GetListBytes() == 0; }},
        {"the clear on a change of type", addFolder, [&] { ClickType(IDC_UPLOAD_TYPE_COURSE); }, figures.deleteAll,
         0.05, [&] { return panel->GetItemCount() == 0 && ::SendMessageA(List(), LVM_GETITEMCOUNT, 0, 0) == 0; }},
        {"destroying the host",
         [&] {
             ClickType(IDC_UPLOAD_TYPE_FOLDER);
             AddFolder();
         },
         [&] { host.DestroyWindow(); }, figures.deleteAll, 0.05, [&] { return panel->m_hWnd == nullptr; }},
    };
    for (const Case& c : cases) {
        c.before();
        const double start = bench::Now();
        c.run();
        const double seconds = bench::Now() - start;
        EXPECT_TRUE(c.done()) << c.step;
        EXPECT_LE(seconds, 3 * c.bare + c.slack) << c.step << "; the bare list " << c.bare << " s";
    }
}
