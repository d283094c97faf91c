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
    double Timed(const std::function<void()>& step) {
        const double start = bench::Now();
        step();
        return bench::Now() - start;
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
    const double slack = 0.03;
    double seconds = Timed([&] { AddFolder(); });
    EXPECT_LE(seconds, 3 * figures.fill + slack) << "adding the folder; bare fill " << figures.fill;

    CString names;
    seconds = Timed([&] { names = panel->GetFilesList(); });
    EXPECT_EQ(std::count(names.GetString(), names.GetString() + names.GetLength(), '|'), kRows - 1);
    EXPECT_LE(seconds, 3 * figures.readBack + slack) << "GetFilesList; bare read-back " << figures.readBack;
    seconds = Timed([&] { names = panel->GetFilesListEx(ITEM_WAITING | ITEM_FAILED); });
    EXPECT_LE(seconds, 3 * figures.readBack + slack) << "GetFilesListEx; bare read-back " << figures.readBack;

    seconds = Timed([&] { ::SendMessageA(panel->m_hWnd, WM_COMMAND, ID_UPLOAD_DELETE_ALL, 0); });
    EXPECT_EQ(panel->GetItemCount(), 0);
    EXPECT_EQ(panel->GetListBytes(), 0);
    EXPECT_LE(seconds, 3 * figures.deleteAll + slack) << "delete all; bare delete " << figures.deleteAll;

    AddFolder();
    seconds = Timed([&] { ClickType(IDC_UPLOAD_TYPE_COURSE); });
    EXPECT_EQ(panel->GetItemCount(), 0);
    EXPECT_EQ(::SendMessageA(List(), LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_LE(seconds, 3 * figures.deleteAll + slack) << "type-change clear; bare delete " << figures.deleteAll;

    ClickType(IDC_UPLOAD_TYPE_FOLDER);
    AddFolder();
    seconds = Timed([&] { host.DestroyWindow(); });
    EXPECT_EQ(panel->GetItemCount(), 0);
    EXPECT_LE(seconds, 3 * figures.deleteAll + slack) << "destroying the host; bare delete " << figures.deleteAll;
}
