// The list model: the byte-total rule, the check-box rule (outside courseware and the master
// file in it), the duplicate index and the name lists, each as a table.
#include "ModelFixture.h"

#include <gtest/gtest.h>

using namespace model_test;

namespace {

// CountsAgainstSpaceTable crosses these with every type and both box states, so a status added to
// the model needs an entry here to be covered.
const int kAllStatuses[] = {ITEM_WAITING, ITEM_UPLOADING, ITEM_SUCCEEDED, ITEM_FAILED};

// A view that records what it was asked to draw.
struct RecordingView : IUploadListView {
    // The check state is recorded before the answer, so a refused row leaves an entry too. The
    // post-decrement makes room the number of rows accepted: with room 2 the answers are true,
    // true, false.
    bool ShowNewRow(int, const UploadItem&, bool checked) override {
        shownChecks.push_back(checked);
        return room-- > 0;
    }
    void ShowRowRemoved(int row) override { removed.push_back(row); }
    void ShowAllRowsRemoved() override { ++clears; }
    void ShowCheck(int row, bool checked) override { checks.push_back({row, checked}); }
    void ShowRowText(int row, RowText text) override { texts.push_back({row, text}); }
    // Large enough that a test which does not set it never has a row refused.
    int room = 1000;
    std::vector<bool> shownChecks;
    std::vector<int> removed;
    int clears = 0;
    std::vector<std::pair<int, bool>> checks;
    std::vector<std::pair<int, RowText>> texts;
};

}  // namespace

// Crosses 3 types, 4 statuses and 2 box states, 24 cases. In courseware all 8 count; in each other
// type 5 of 8 do: both succeeded ones and the three other statuses when checked.
TEST(UploadList, CountsAgainstSpaceTable) {
    for (int type : {UPTYPE_FILES, UPTYPE_FOLDER, UPTYPE_COURSEWARE})
        for (int status : kAllStatuses)
            for (bool checked : {false, true}) {
                // The rule is written out again here rather than taken from the model, so a change
                // to CountsAgainstSpace has to be made in both places.
                const bool expected = type == UPTYPE_COURSEWARE || status == ITEM_SUCCEEDED || checked;
                EXPECT_EQ(CUploadList::CountsAgainstSpace(type, status, checked), expected)
                    << type << " " << status << " " << checked;
            }
}

// The user's box outside courseware, from each status and each box state.
TEST(UploadList, CheckBoxRuleOutsideCoursewareTable) {
    // Each case starts from status and wasChecked and flips the box once. Where textChanged is
    // false, text is only a filler and is not compared.
    struct Case {
        int status;
        bool wasChecked;
        int statusAfter;
        bool textChanged;
        RowText text;
        bool stopsSending;
        // The 1000-byte row stays checked and always counts, so the total shows whether row 0
        // does: 1000 without it, 1100 with it. Unchecking a waiting row gives 1000, while
        // unchecking a succeeded one leaves 1100.
        long long bytesAfter;  // of a 100-byte row beside a 1000-byte one
    } cases[] = {
        {ITEM_WAITING, true, ITEM_WAITING, true, RowText::Cancelled, false, 1000},
        {ITEM_WAITING, false, ITEM_WAITING, true, RowText::Waiting, false, 1100},
        {ITEM_UPLOADING, true, ITEM_WAITING, true, RowText::Cancelled, true, 1000},
        {ITEM_UPLOADING, false, ITEM_UPLOADING, false, RowText::Waiting, false, 1100},
        {ITEM_FAILED, true, ITEM_WAITING, true, RowText::Cancelled, false, 1000},
        {ITEM_FAILED, false, ITEM_FAILED, true, RowText::Waiting, false, 1100},
        {ITEM_SUCCEEDED, true, ITEM_SUCCEEDED, false, RowText::Waiting, false, 1100},
        {ITEM_SUCCEEDED, false, ITEM_SUCCEEDED, false, RowText::Waiting, false, 1100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.wasChecked ? " checked" : " unchecked"));
        CUploadList list;
        AddRows(list, {100, 1000});
        if (!c.wasChecked) list.SetCheck(0, false);
        // Box and status are set up before the view is attached below, so the view records only
        // what OnUserCheck itself causes.
        list.SetStatus(0, c.status);
        RecordingView view;
        list.SetView(&view);
        EXPECT_EQ(list.OnUserCheck(0, !c.wasChecked), c.stopsSending);
        EXPECT_EQ(list.Checked(0), !c.wasChecked);
        EXPECT_EQ(list.Item(0)->nStatus, c.statusAfter);
        // An ASSERT, because the next check reads texts[0] and must not run on an empty vector.
        ASSERT_EQ(view.texts.size(), c.textChanged ? 1u : 0u);
        if (c.textChanged) {
            EXPECT_EQ(view.texts[0].second, c.text);
        }
        EXPECT_EQ(list.Bytes(), c.bytesAfter);
        EXPECT_EQ(list.Bytes(), CountedBytes(list));
        EXPECT_TRUE(view.checks.empty()) << "the user's box is drawn already";
        // The box already has this state, so the repeated call must answer false even in the
        // uploading case, where the first call answered true.
        EXPECT_FALSE(list.OnUserCheck(0, !c.wasChecked)) << "no change, no rule";
    }
}

TEST(UploadList, CheckBoxInCoursewareMarksOneMasterFile) {
    CUploadList list;
    list.SetType(UPTYPE_COURSEWARE);
    // The 7 is the length of "C:\pkg\", the offset where the item's name starts, so the master
    // file's name below is "a.htm" without its folder.
    list.Append("C:\\pkg\\a.htm", 7, 100);
    list.Append("C:\\pkg\\b.htm", 7, 200);
    list.Append("C:\\pkg\\c.htm", 7, 300);
    for (int row = 0; row < 3; ++row) EXPECT_FALSE(list.Checked(row)) << "courseware rows come unchecked";
    RecordingView view;
    list.SetView(&view);
    // Set after the view is attached: the empty texts at the end show that SetStatus alone draws
    // no text either.
    list.SetStatus(2, ITEM_FAILED);
    EXPECT_FALSE(list.OnUserCheck(0, true));
    EXPECT_EQ(list.MasterName(), "a.htm");
    EXPECT_FALSE(list.OnUserCheck(2, true));  // a failed row is chosen like any other
    EXPECT_EQ(list.MasterName(), "c.htm");
    EXPECT_FALSE(list.Checked(0));
    // Choosing row 2 clears the box of row 0, and that is the one box the model has to draw. The
    // boxes the user clicked are not sent back to the view.
    ASSERT_EQ(view.checks.size(), 1u);
    EXPECT_EQ(view.checks[0], std::make_pair(0, false));
    EXPECT_EQ(list.Item(2)->nStatus, ITEM_FAILED);
    // Unchecking the master file leaves the package with none; the model does not fall back to the
    // earlier choice.
    list.OnUserCheck(2, false);
    EXPECT_EQ(list.MasterName(), "");
    EXPECT_EQ(list.Bytes(), 600) << "every courseware row counts, checked or not";
    EXPECT_TRUE(view.texts.empty()) << "the box is no status in courseware";
}

TEST(UploadList, RowsComeWaitingCheckedAndCounted) {
    CUploadList list;
    RecordingView view;
    // Room for two rows, so the third Append is the one the view refuses.
    view.room = 2;
    list.SetView(&view);
    list.SetRunSucceeded(true);
    EXPECT_TRUE(list.Append("C:\\in\\a.txt", 0, 10));
    EXPECT_TRUE(list.Append("C:\\in\\b.txt", 0, 20));
    EXPECT_FALSE(list.Append("C:\\in\\c.txt", 0, 40)) << "a row the view cannot show is not added";
    EXPECT_EQ(list.Count(), 2);
    // 10 + 20: the refused row's 40 bytes must not stay in the total.
    EXPECT_EQ(list.Bytes(), 30);
    EXPECT_FALSE(list.RunSucceeded()) << "a new row ends the last run's success";
    // Three entries for two rows, since the view was asked about the refused one as well.
    EXPECT_EQ(view.shownChecks, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(list.Item(1)->nIndex, 1);
    EXPECT_EQ(list.Text(1), RowText::Waiting);
    EXPECT_EQ(list.RowOf(list.Item(1)), 1);
    // Row 2 would have been the refused one. An index outside the rows, on either side, gives
    // null.
    EXPECT_EQ(list.Item(2), nullptr);
    EXPECT_EQ(list.Item(-1), nullptr);
}

TEST(UploadList, RemovalTakesOffOnlyWhatIsCounted) {
    CUploadList list;
    AddRows(list, {100, 200, 400, 800});
    // The four rows start at 1500 bytes. Unchecking the waiting 200-byte row takes it out of the
    // total, which leaves 1300.
    list.SetCheck(1, false);
    list.SetStatus(2, ITEM_SUCCEEDED);
    list.SetCheck(2, false);  // a sent file stays counted unchecked
    EXPECT_EQ(list.Bytes(), 1300);
    // This row was already out of the total, so subtracting its size again would give 1100.
    list.Remove(1);
    EXPECT_EQ(list.Bytes(), 1300);
    // The rows have moved up: row 1 is now the sent 400-byte file, still counted although
    // unchecked, so 1300 becomes 900.
    list.Remove(1);
    EXPECT_EQ(list.Bytes(), 900);
    // Removal shifts the rows, and nIndex is read only after Renumber. The 800-byte row, added as
    // row 3, is now row 1.
    list.Renumber();
    EXPECT_EQ(list.Item(1)->nIndex, 1);
    EXPECT_EQ(list.Item(1)->nSize, 800);
    list.RemoveAll();
    EXPECT_EQ(list.Bytes(), 0);
    EXPECT_EQ(list.Count(), 0);
}

// The duplicate index: eligible waiting or failed items, names folded in ASCII only.
TEST(UploadList, DuplicateTable) {
    // Both paths are added with offset 0, so the name compared is the part after the last
    // backslash. In the double-byte cases 0x41 and 0x61 would be 'A' and 'a' if read as single
    // bytes; folding them would make two different characters match.
    struct Case {
        const char* existing;
        int status;
        bool checked;
        const char* candidate;
        bool duplicate;
    } cases[] = {
        {"C:\\a\\Read.TXT", ITEM_WAITING, true, "read.txt", true},
        {"C:\\a\\read.txt", ITEM_FAILED, true, "READ.txt", true},
        {"C:\\a\\read.txt", ITEM_SUCCEEDED, true, "read.txt", false},  // a sent namesake
        {"C:\\a\\read.txt", ITEM_UPLOADING, true, "read.txt", false},
        {"C:\\a\\read.txt", ITEM_WAITING, false, "read.txt", false},         // unchecked: not eligible
        {"C:\\a\\\xB1\x41.txt", ITEM_WAITING, true, "\xB1\x61.txt", false},  // a trail byte is never folded
        {"C:\\a\\\xB1\x41.txt", ITEM_WAITING, true, "\xB1\x41.TXT", true},
        {"C:\\a\\read.txt", ITEM_WAITING, true, "read.tx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing + std::string(" / ") + c.candidate);
        CUploadList list;
        list.Append(c.existing, 0, 10);
        EXPECT_FALSE(list.IsDuplicate("other.bin"));  // the index is built here
        // Status and box change only after the index exists, so the answer below depends on the
        // index following these changes, not on a fresh build from the final state.
        list.SetStatus(0, c.status);
        list.SetCheck(0, c.checked);
        EXPECT_EQ(list.IsDuplicate(c.candidate), c.duplicate);
        list.Append("C:\\b\\new.txt", 0, 10);  // joins a valid index
        EXPECT_TRUE(list.IsDuplicate("NEW.TXT"));
    }
}

TEST(UploadList, DuplicateIndexFollowsTheTypeAndRemovals) {
    CUploadList list;
    list.Append("C:\\a\\x.txt", 0, 10);
    list.SetCheck(0, false);
    EXPECT_FALSE(list.IsDuplicate("x.txt"));
    // SetType keeps the rows; emptying the list is left to ClearForType. The unchecked row becomes
    // eligible although nothing in the row itself changed, so the index has to follow the type
    // too.
    list.SetType(UPTYPE_COURSEWARE);  // every row is eligible there
    EXPECT_TRUE(list.IsDuplicate("x.txt"));
    list.Remove(0);
    EXPECT_FALSE(list.IsDuplicate("x.txt"));
}

TEST(UploadList, NameListMaskTable) {
    CUploadList list;
    list.Append("C:\\in\\w.txt", 0, 1);
    list.Append("C:\\in\\u.txt", 0, 1);
    list.Append("C:\\in\\s.txt", 0, 1);
    list.Append("C:\\in\\f.txt", 0, 1);
    list.Append("C:\\other\\w.txt", 0, 1);  // a namesake: listed once
    list.Append("C:\\in\\off.txt", 0, 1);
    // The 6 is the length of "C:\in\", so this row is listed with its folders, as fold\sub\n.txt,
    // while rows with offset 0 are listed by file name alone.
    list.Append("C:\\in\\fold\\sub\\n.txt", 6, 1);  // found in a chosen folder
    list.SetStatus(1, ITEM_UPLOADING);
    list.SetStatus(2, ITEM_SUCCEEDED);
    list.SetStatus(3, ITEM_FAILED);
    list.SetCheck(5, false);
    // Names come in row order, and a row is listed when its status shares a bit with the mask. No
    // status has bit 16, so that mask gives an empty list, as 0 does. The unchecked off.txt
    // appears under no mask here.
    struct Case {
        long mask;
        const char* names;
    } cases[] = {
        {ITEM_WAITING, "w.txt|fold\\sub\\n.txt"},
        {ITEM_UPLOADING, "u.txt"},
        {ITEM_SUCCEEDED, "s.txt"},
        {ITEM_FAILED, "f.txt"},
        {ITEM_WAITING | ITEM_FAILED, "w.txt|f.txt|fold\\sub\\n.txt"},
        {ITEM_SUCCEEDED | ITEM_FAILED, "s.txt|f.txt"},
        {0xFFFF, "w.txt|u.txt|s.txt|f.txt|fold\\sub\\n.txt"},
        {0, ""},
        {16, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(list.Names(c.mask), c.names) << c.mask;
    // Now off.txt is listed although unchecked, in its row's place before the folder file. The
    // second w.txt is still left out.
    list.SetType(UPTYPE_COURSEWARE);
    EXPECT_EQ(list.Names(ITEM_WAITING), "w.txt|off.txt|fold\\sub\\n.txt") << "courseware lists every row";
}

TEST(UploadList, TypeChangesThatStartAnEmptyListTable) {
    // The list is emptied when courseware is on exactly one side of the change. Files and folder
    // share their rows, and choosing the same type again keeps them.
    struct Case {
        int from;
        int to;
        bool cleared;
    } cases[] = {
        {UPTYPE_FILES, UPTYPE_FOLDER, false},    {UPTYPE_FOLDER, UPTYPE_FILES, false},
        {UPTYPE_FILES, UPTYPE_COURSEWARE, true}, {UPTYPE_FOLDER, UPTYPE_COURSEWARE, true},
        {UPTYPE_COURSEWARE, UPTYPE_FILES, true}, {UPTYPE_COURSEWARE, UPTYPE_FOLDER, true},
        {UPTYPE_FILES, UPTYPE_FILES, false},
    };
    for (const Case& c : cases) {
        CUploadList list;
        list.SetType(c.from);
        AddRows(list, {10, 20});
        // Called while the list still has the old type, because the rule compares that type with
        // the new one. SetType first would hide the change.
        EXPECT_EQ(list.ClearForType(c.to), c.cleared) << c.from << "->" << c.to;
        EXPECT_EQ(list.Count(), c.cleared ? 0 : 2);
        EXPECT_EQ(list.Bytes(), c.cleared ? 0 : 30);
    }
}

TEST(UploadList, SendingRowsAreKnown) {
    CUploadList list;
    AddRows(list, {10, 20});
    EXPECT_FALSE(list.AnySending());
    // Sending is read from the row's status alone; no run is needed for it.
    list.SetStatus(1, ITEM_UPLOADING);
    EXPECT_TRUE(list.IsSending(1));
    EXPECT_FALSE(list.IsSending(0));
    EXPECT_TRUE(list.AnySending());
}

// Many rows: every record stays where it was made (the list control holds its address), and
// the rows grow by doubling (scripts/bench adds a folder of 30,000 files).
TEST(UploadList, AppendingManyRowsKeepsEveryRecordInPlace) {
    CUploadList list;
    std::vector<const UploadItem*> records;
    for (int i = 0; i < 20000; ++i) {
        list.Append(("C:\\in\\f" + std::to_string(i) + ".txt").c_str(), 0, 1);
        // Each address is taken right after its row is added, so the later growth of the list
        // happens while these are held.
        records.push_back(list.Item(i));
    }
    EXPECT_EQ(list.Bytes(), 20000);
    // Compares addresses only, for 21 rows spread from 0 to 19940, so rows added before and after
    // many growths are both sampled.
    for (int i = 0; i < 20000; i += 997) EXPECT_EQ(list.Item(i), records[i]) << "a row's record never moves";
}
