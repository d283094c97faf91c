// Every way a row's check box changes (the mouse, the Space key, a list message from any
// program) goes through the panel's one check-box rule, and the space total always equals
// the bytes of the rows that count against the space limit.
#include "PanelFixture.h"
#include "engine/SSClientUpdate.h"
#include "panel/PanelTexts.h"
#include "res/resource.h"

using namespace panel_text;

namespace {

enum class Way { Mouse, Space, ListMessage };

const char* NameOf(Way way) {
    switch (way) {
    case Way::Mouse:
        return "mouse";
    case Way::Space:
        return "Space";
    default:
        return "list message";
    }
}

LRESULT Notify(CUploadDlg* panel, WPARAM code, LPARAM arg) {
    return ::SendMessageA(panel->m_hWnd, WM_UPLOAD_NOTIFY, code, arg);
}

}  // namespace

class CheckRuleTest : public PanelTest {
protected:
    void Toggle(Way way, int row) {
        switch (way) {
        case Way::Mouse:
            ClickCheckBox(row);
            break;
        case Way::Space:
            PressSpace(row);
            break;
        case Way::ListMessage:
            SetCheckByMessage(row, !Checked(row));
            break;
        }
    }
    // A folder "course" of the given file sizes, chosen in courseware mode.
    void BrowseCourseware(const std::vector<long>& sizes) {
        for (size_t i = 0; i < sizes.size(); ++i)
            temp.MakeFile("course\\" + std::string(1, static_cast<char>('a' + i)) + ".txt", sizes[i]);
        BeforeBrowse();
        ChooseInBox(temp.Path() + "\\course");
        ASSERT_EQ(panel->GetItemCount(), static_cast<int>(sizes.size()));
    }
    int CheckedRows() const {
        int count = 0;
        for (int row = 0; row < panel->GetItemCount(); ++row) count += Checked(row) ? 1 : 0;
        return count;
    }
    void DeleteRow(int row) {
        for (int other = 0; other < panel->GetItemCount(); ++other) panel->m_listFiles.SetSelected(other, other == row);
        ::SendMessageA(panel->m_hWnd, WM_COMMAND, ID_UPLOAD_DELETE_SELECTED, 0);
    }
};

TEST_F(CheckRuleTest, EveryWayOfTogglingOutsideCoursewareKeepsStatusAndBytes) {
    for (Way way : {Way::Mouse, Way::Space, Way::ListMessage}) {
        SCOPED_TRACE(NameOf(way));
        AcceptEverything();
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) ChooseInBox(temp.MakeFile(name, 100));
        ASSERT_EQ(panel->GetItemCount(), 3);
        ASSERT_EQ(panel->GetListBytes(), 300);

        Toggle(way, 1);
        EXPECT_FALSE(Checked(1));
        EXPECT_STREQ(StatusText(1), kStatusCancelled);
        EXPECT_EQ(panel->GetListBytes(), 200);
        Toggle(way, 1);
        EXPECT_TRUE(Checked(1));
        EXPECT_STREQ(StatusText(1), kStatusWaiting);
        EXPECT_EQ(panel->GetListBytes(), 300);

        // A failed row taken out becomes waiting; its bytes go with it.
        Notify(panel, UPN_FILEFAILED, 2);
        Toggle(way, 2);
        EXPECT_EQ(panel->GetItem(2)->nStatus, ITEM_WAITING);
        EXPECT_STREQ(StatusText(2), kStatusCancelled);
        EXPECT_EQ(panel->GetListBytes(), 200);

        // A later delete takes off only what is still counted.
        Toggle(way, 1);
        DeleteRow(1);
        EXPECT_EQ(panel->GetListBytes(), 100);
        EXPECT_EQ(panel->GetListBytes(), CountedBytes());

        boxes.boxAnswer = IDOK;
        ::SendMessageA(panel->m_hWnd, WM_COMMAND, ID_UPLOAD_DELETE_ALL, 0);
        EXPECT_EQ(panel->GetListBytes(), 0);
    }
}

TEST_F(CheckRuleTest, EveryWayOfTogglingInCoursewareKeepsOneMasterFile) {
    for (Way way : {Way::Mouse, Way::Space, Way::ListMessage}) {
        SCOPED_TRACE(NameOf(way));
        AcceptEverything();
        ClickType(IDC_UPLOAD_TYPE_COURSE);
        BrowseCourseware({100, 200, 300});
        Toggle(way, 0);
        EXPECT_STREQ(panel->GetMasterFileName(), ItemNameOf(*panel->GetItem(0)));
        Toggle(way, 2);
        EXPECT_FALSE(Checked(0));
        EXPECT_TRUE(Checked(2));
        EXPECT_EQ(CheckedRows(), 1);
        EXPECT_STREQ(panel->GetMasterFileName(), ItemNameOf(*panel->GetItem(2)));
        Toggle(way, 2);
        EXPECT_STREQ(panel->GetMasterFileName(), "");
        EXPECT_EQ(panel->GetListBytes(), 600);  // every courseware row counts, checked or not
        ClickType(IDC_UPLOAD_TYPE_FILE);
    }
}

TEST_F(CheckRuleTest, FailedCoursewareRowsAreCountedWhateverTheirBox) {
    AcceptEverything();
    ClickType(IDC_UPLOAD_TYPE_COURSE);
    BrowseCourseware({100, 200});
    Notify(panel, UPN_FILEFAILED, 1);
    ClickCheckBox(1);  // checking a failed courseware row
    EXPECT_EQ(panel->GetListBytes(), 300);
    EXPECT_STREQ(panel->GetMasterFileName(), ItemNameOf(*panel->GetItem(1)));
    ClickCheckBox(1);
    EXPECT_EQ(panel->GetListBytes(), 300);
    EXPECT_EQ(panel->GetItem(1)->nStatus, ITEM_FAILED);  // still part of a re-upload
    EXPECT_EQ(panel->GetListBytes(), CountedBytes());
}

TEST_F(CheckRuleTest, ClearingTheListLeavesNothingCounted) {
    AcceptEverything();
    panel->SetLimitSizeForTotal(1);
    ClickType(IDC_UPLOAD_TYPE_COURSE);
    // A 600 KB package chosen twice under a 1 MB limit: no space warning.
    BrowseCourseware({300 * 1024, 300 * 1024});
    BrowseCourseware({300 * 1024, 300 * 1024});
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(panel->GetListBytes(), 600 * 1024);

    // Leaving courseware mode empties the list, and so the total.
    ClickType(IDC_UPLOAD_TYPE_FILE);
    EXPECT_EQ(panel->GetItemCount(), 0);
    EXPECT_EQ(panel->GetListBytes(), 0);

    // A sent file goes with its row when the list is cleared for courseware mode.
    panel->SetLimitSizeForTotal(10240);
    ChooseInBox(temp.MakeFile("sent.txt", 70));
    ChooseInBox(temp.MakeFile("unchecked.txt", 30));
    Notify(panel, UPN_FILESUCCEEDED, 0);
    ClickCheckBox(1);
    EXPECT_EQ(panel->GetListBytes(), 70);
    ClickType(IDC_UPLOAD_TYPE_FOLDER);  // no clearing between files and folder
    EXPECT_EQ(panel->GetListBytes(), 70);
    ClickType(IDC_UPLOAD_TYPE_COURSE);
    EXPECT_EQ(panel->GetItemCount(), 0);
    EXPECT_EQ(panel->GetListBytes(), 0);
}

TEST_F(CheckRuleTest, TheCoursewareRowBeingSentIsChosenLikeAnyOther) {
    AcceptEverything();
    ClickType(IDC_UPLOAD_TYPE_COURSE);
    BrowseCourseware({100, 200});
    ClickCheckBox(1);
    panel->SetIPPort("127.0.0.1", 1);  // nobody listens: the run waits for the stop
    ASSERT_TRUE(panel->StartUpload());
    UploadItem buffer{};
    Notify(panel, UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&buffer));
    ASSERT_EQ(buffer.nIndex, 0);
    panel->StopUpload();
    HANDLE cancel = panel->GetWorker()->GetCancelEvent();
    ASSERT_EQ(::WaitForSingleObject(cancel, 0), WAIT_OBJECT_0);  // the stop, taken as the worker would

    ClickCheckBox(0);  // still being sent until the worker answers
    EXPECT_TRUE(Checked(0));
    EXPECT_FALSE(Checked(1));
    EXPECT_STREQ(panel->GetMasterFileName(), ItemNameOf(*panel->GetItem(0)));
    EXPECT_EQ(panel->GetItem(0)->nStatus, ITEM_UPLOADING);
    EXPECT_NE(::WaitForSingleObject(cancel, 0), WAIT_OBJECT_0);  // the box stops nothing here
    EXPECT_EQ(panel->GetListBytes(), 300);
}

TEST_F(CheckRuleTest, AListMessageForEveryRowTakesEachThroughTheRule) {
    AcceptEverything();
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) ChooseInBox(temp.MakeFile(name, 100));
    SetCheckByMessage(-1, false);
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(Checked(row));
        EXPECT_STREQ(StatusText(row), kStatusCancelled) << row;
    }
    EXPECT_EQ(panel->GetListBytes(), 0);
    SetCheckByMessage(-1, true);
    EXPECT_EQ(panel->GetListBytes(), 300);
    EXPECT_STREQ(panel->GetFilesList(), "a.txt|b.txt|c.txt");
}
