// The run model: what a run takes, the hand-out order, the counters, the states a stop, a
// re-upload and the worker's reports leave, and late answers about removed rows.
#include "ModelFixture.h"

#include <gtest/gtest.h>

using namespace model_test;

namespace {

// Fetches the next item through a buffer of its own and checks that the buffer agrees with the
// returned row: a row of 0 or more comes with a copy already marked as uploading, and -1 comes
// with an index of -1. A kRefused result leaves the buffer unchecked. The checks are EXPECTs, so
// the caller gets the row even after a mismatch.
int HandOut(CUploadRun& run) {
    UploadItem buffer{};
    const int row = run.HandOut(&buffer);
    if (row >= 0) {
        EXPECT_EQ(buffer.nStatus, ITEM_UPLOADING) << "the worker's copy is taken after the status changed";
    } else if (row == -1) {
        EXPECT_EQ(buffer.nIndex, -1);
    }
    return row;
}

}  // namespace

TEST(UploadRun, PrepareCountsEligibleItemsOfTheRunsStatus) {
    CUploadList list;
    CUploadRun run(list);
    EXPECT_FALSE(run.Prepare()) << "an empty list has nothing to send";
    // Each later row is ruled out for a different reason: row 1 is unchecked, row 2 has failed and
    // row 3 is already stored. Only row 0 remains, hence a total of 1 and 100 bytes.
    AddRows(list, {100, 200, 400, 800});
    list.SetCheck(1, false);
    list.SetStatus(2, ITEM_FAILED);
    list.SetStatus(3, ITEM_SUCCEEDED);
    ASSERT_TRUE(run.Prepare());
    EXPECT_EQ(run.Total(), 1);
    EXPECT_EQ(run.RunBytes(), 100);
    EXPECT_EQ(run.Mask(), ITEM_WAITING);
    EXPECT_FALSE(run.IsRunning()) << "running only once the worker started";
    // False stands for a worker that did not start. It undoes what Prepare counted, and from then
    // on a hand-out is refused, which is a different answer from the -1 of a run that has no item
    // left.
    run.Began(false);
    EXPECT_FALSE(run.IsRunning());
    EXPECT_EQ(run.Total(), 0);
    EXPECT_EQ(HandOut(run), CUploadRun::kRefused);
    EXPECT_EQ(run.HandOut(nullptr), CUploadRun::kRefused);
}

TEST(UploadRun, HandsOutEachEligibleItemOnceInRowOrder) {
    CUploadList list;
    CUploadRun run(list);
    AddRows(list, {10, 20, 30, 40});
    list.SetCheck(1, false);
    ASSERT_TRUE(run.Prepare());
    run.Began(true);
    struct Step {
        bool succeeded;
        // Row 1 is unchecked before Prepare, so the expected rows jump from 0 to 2.
        int expectedRow;
    } steps[] = {{true, 0}, {false, 2}, {true, 3}};
    for (const Step& step : steps) {
        const int row = HandOut(run);
        // Must be an ASSERT, because the lines below use the row as an index into the list.
        ASSERT_EQ(row, step.expectedRow);
        EXPECT_EQ(run.Current(), list.Item(row));
        EXPECT_EQ(run.FileResult(row, step.succeeded), row);
        EXPECT_EQ(list.Text(row), step.succeeded ? RowText::Succeeded : RowText::Failed);
    }
    EXPECT_EQ(HandOut(run), -1) << "a failed item is not handed out again in the same run";
    // The counters have to be read before Finished, which clears them: Started is 3 here (2 stored
    // and 1 failed) and 0 right after it.
    EXPECT_EQ(run.Started(), 3);
    EXPECT_EQ(run.Succeeded(), 2);
    EXPECT_EQ(run.Failed(), 1);
    EXPECT_EQ(run.Total(), 3);
    EXPECT_TRUE(run.Finished());
    EXPECT_FALSE(list.RunSucceeded()) << "a failed eligible row: the run did not succeed";
    EXPECT_EQ(run.Started(), 0);
    EXPECT_FALSE(run.IsRunning());
}

// ReUpload answers from two things, whether a run is on and whether a row has failed, and for a
// running run also from the re-upload state. Each case builds that situation on a fresh list.
TEST(UploadRun, ReUploadStepsTable) {
    struct Case {
        bool running;
        bool anyFailed;
        bool alreadyReUpload;
        CUploadRun::ReUploadStep step;
    } cases[] = {
        {false, false, false, CUploadRun::ReUploadStep::NothingFailed},
        {false, true, false, CUploadRun::ReUploadStep::StartRun},
        {true, false, false, CUploadRun::ReUploadStep::NothingFailed},
        {true, true, false, CUploadRun::ReUploadStep::Joined},
        {true, true, true, CUploadRun::ReUploadStep::AlreadyOn},
    };
    for (const Case& c : cases) {
        CUploadList list;
        CUploadRun run(list);
        AddRows(list, {10, 20});
        if (c.anyFailed) list.SetStatus(1, ITEM_FAILED);
        // Has to come before Prepare, which picks the status to send from this state. Row 1 is
        // failed in this case, so Prepare still finds something to take.
        if (c.alreadyReUpload) run.SetReUpload(true);
        if (c.running) {
            ASSERT_TRUE(run.Prepare());
            run.Began(true);
        }
        EXPECT_EQ(run.ReUpload(), c.step);
        if (c.step == CUploadRun::ReUploadStep::StartRun || c.step == CUploadRun::ReUploadStep::Joined) {
            EXPECT_TRUE(run.IsReUpload());
        }
        // ReUpload only switches the state when no run is on; the caller still has to call Prepare
        // and Began. Prepare then takes failed rows alone, so the waiting row 0 stays out and the
        // total is 1 of 2.
        if (c.step == CUploadRun::ReUploadStep::StartRun) {
            ASSERT_TRUE(run.Prepare());
            EXPECT_EQ(run.Mask(), ITEM_FAILED);
            EXPECT_EQ(run.Total(), 1);
        }
    }
}

TEST(UploadRun, AJoinedReUploadTakesEveryFailedItemOnceMore) {
    CUploadList list;
    CUploadRun run(list);
    AddRows(list, {10, 20, 30});
    ASSERT_TRUE(run.Prepare());
    run.Began(true);
    ASSERT_EQ(HandOut(run), 0);
    run.FileResult(0, false);
    ASSERT_EQ(HandOut(run), 1);
    // Joining happens while row 1 is still in hand. The failed row 0 is counted a second time,
    // giving 3 + 1 = 4 items and 10 + 20 + 30 + 10 = 70 bytes, and the mask widens so that the
    // waiting row 2 is still sent.
    ASSERT_EQ(run.ReUpload(), CUploadRun::ReUploadStep::Joined);
    EXPECT_EQ(run.Total(), 4);
    EXPECT_EQ(run.RunBytes(), 70);
    EXPECT_EQ(run.Mask(), ITEM_WAITING | ITEM_FAILED);
    run.FileResult(1, true);
    EXPECT_EQ(HandOut(run), 0) << "the failed row above the current one comes again";
    // Starts as false so that the true below can only come from the call.
    bool reUpload = false;
    EXPECT_EQ(run.ItemOfAnswer(0, &reUpload), list.Item(0));
    EXPECT_TRUE(reUpload);
    run.FileResult(0, true);
    EXPECT_EQ(HandOut(run), 2);
    run.FileResult(2, true);
    EXPECT_EQ(HandOut(run), -1);
    EXPECT_TRUE(run.Finished());
    // The first failure of row 0 does not spoil the outcome, because its second try stored it.
    EXPECT_TRUE(list.RunSucceeded());
}

// What an interruption leaves of the item being sent.
TEST(UploadRun, InterruptedItemTable) {
    struct Case {
        bool reUploadRun;
        bool stoppedFirst;
        int statusAfter;
        RowText textAfter;
    } cases[] = {
        {false, false, ITEM_WAITING, RowText::Waiting},
        {false, true, ITEM_WAITING, RowText::Waiting},
        {true, false, ITEM_FAILED, RowText::Failed},   // still a re-upload: failed again
        {true, true, ITEM_WAITING, RowText::Waiting},  // the stop ended the re-upload state
    };
    for (const Case& c : cases) {
        CUploadList list;
        CUploadRun run(list);
        AddRows(list, {10});
        if (c.reUploadRun) {
            // The row must have failed before ReUpload is called, or the answer would be
            // NothingFailed. Prepare then takes it as the one row of the run.
            list.SetStatus(0, ITEM_FAILED);
            ASSERT_EQ(run.ReUpload(), CUploadRun::ReUploadStep::StartRun);
        }
        ASSERT_TRUE(run.Prepare());
        run.Began(true);
        ASSERT_EQ(HandOut(run), 0);
        // The order matters: Stop ends the re-upload state, and Interrupted looks at that state to
        // choose between failed and waiting.
        if (c.stoppedFirst) run.Stop();
        run.Interrupted();
        EXPECT_EQ(list.Item(0)->nStatus, c.statusAfter);
        EXPECT_EQ(list.Text(0), c.textAfter);
    }
}

// A run whose connect fails (at its start, or again after a broken connection): the item in
// hand goes back as a stop leaves it, the run did not succeed, and it ends; the host hears of
// the end unless it stopped the run first. The next run begins with a new number.
TEST(UploadRun, FailedConnectEndsTheRunWithTheRowsWaiting) {
    // Both passes fail the connect in the same way; they differ only in whether a stop comes
    // between the failure and the end of the run.
    for (bool stoppedFirst : {false, true}) {
        CUploadList list;
        CUploadRun run(list);
        AddRows(list, {10, 20});
        ASSERT_TRUE(run.Prepare());
        run.Began(true);
        const unsigned number = run.RunNumber();
        ASSERT_EQ(HandOut(run), 0);
        run.ConnectFailed();
        EXPECT_EQ(list.Item(0)->nStatus, ITEM_WAITING);
        EXPECT_EQ(list.Text(0), RowText::Waiting);
        EXPECT_FALSE(list.RunSucceeded());
        // ConnectFailed has already put row 0 back, so this stop changes only what
        // EndedUnconnected returns.
        if (stoppedFirst) run.Stop();
        EXPECT_EQ(run.EndedUnconnected(), !stoppedFirst);
        EXPECT_FALSE(run.IsRunning());
        EXPECT_EQ(run.Total(), 0);
        EXPECT_EQ(list.Item(1)->nStatus, ITEM_WAITING);
        // Nothing resets the rows in between. The total of 2 shows that row 0, which was in hand
        // when the connect failed, can be sent again.
        ASSERT_TRUE(run.Prepare());
        EXPECT_EQ(run.Total(), 2);
        run.Began(true);
        EXPECT_EQ(run.RunNumber(), number + 1);
    }
}

TEST(UploadRun, SkippedFileIsUncheckedAndLeavesTheTotal) {
    CUploadList list;
    CUploadRun run(list);
    AddRows(list, {10, 20});
    ASSERT_TRUE(run.Prepare());
    run.Began(true);
    ASSERT_EQ(HandOut(run), 0);
    // The row goes back to the waiting status, but losing its check mark keeps it from being
    // eligible. Its text says cancelled, so status and text differ here on purpose. The list's
    // bytes fall from 30 to 20.
    EXPECT_EQ(run.Skipped(0), 0);
    EXPECT_EQ(list.Item(0)->nStatus, ITEM_WAITING);
    EXPECT_EQ(list.Text(0), RowText::Cancelled);
    EXPECT_FALSE(list.Checked(0));
    EXPECT_EQ(list.Bytes(), 20);
}

TEST(UploadRun, LateAnswersAboutRemovedRowsAreDropped) {
    CUploadList list;
    CUploadRun run(list);
    AddRows(list, {10, 20, 30});
    ASSERT_TRUE(run.Prepare());
    run.Began(true);
    ASSERT_EQ(HandOut(run), 0);
    // After Renumber the former row 1 is row 0. An answer matched by row number alone would mark
    // that unsent file as stored, so the run has to remember which item it handed out.
    list.Remove(0);
    list.Renumber();
    EXPECT_EQ(run.Current(), nullptr);
    EXPECT_EQ(run.FileResult(0, true), -1) << "the answer names the removed item, not the new row 0";
    EXPECT_EQ(list.Item(0)->nStatus, ITEM_WAITING);
    EXPECT_EQ(run.Succeeded(), 0);
    ASSERT_EQ(HandOut(run), 0);  // the former row 1
    // Removes the item in hand a second time, now with no row left at all. ItemOfAnswer must also
    // cope with a null flag pointer here.
    list.RemoveAll();
    EXPECT_EQ(run.Skipped(0), -1);
    EXPECT_EQ(run.ItemOfAnswer(0, nullptr), nullptr);
    run.Interrupted();  // nothing left to put back
}

TEST(UploadRun, AStoppedRunEndsWithoutTellingTheHost) {
    CUploadList list;
    CUploadRun run(list);
    AddRows(list, {10});
    ASSERT_TRUE(run.Prepare());
    run.Began(true);
    // Set by hand so that Stop has a re-upload state to clear.
    run.SetReUpload(true);
    run.Stop();
    EXPECT_FALSE(run.IsReUpload());
    EXPECT_EQ(run.Total(), 0);
    // Planted so that a write would show: row 0 was never sent, so if Finished recorded an outcome
    // for this stopped run, the value would not stay true.
    list.SetRunSucceeded(true);
    EXPECT_FALSE(run.Finished());
    EXPECT_TRUE(list.RunSucceeded()) << "no outcome from a stopped run";
}

// While a run is on, files and folder may be exchanged for each other, but a change to or from
// courseware is refused. With no run on, the courseware changes shown are allowed.
TEST(UploadRun, TypeChangesTable) {
    struct Case {
        bool running;
        int from;
        int to;
        bool allowed;
    } cases[] = {
        {false, UPTYPE_FILES, UPTYPE_COURSEWARE, true}, {false, UPTYPE_COURSEWARE, UPTYPE_FOLDER, true},
        {true, UPTYPE_FILES, UPTYPE_FOLDER, true},      {true, UPTYPE_FOLDER, UPTYPE_FILES, true},
        {true, UPTYPE_FILES, UPTYPE_COURSEWARE, false}, {true, UPTYPE_COURSEWARE, UPTYPE_FILES, false},
    };
    for (const Case& c : cases) {
        CUploadList list;
        CUploadRun run(list);
        AddRows(list, {10});
        ASSERT_TRUE(run.Prepare());
        run.Began(c.running);
        // One hand-out makes Started 1, which TypeChanged must leave alone. TypeChanged is called
        // in the refused cases too, so the counter check covers every row of the table.
        if (c.running) HandOut(run);
        EXPECT_EQ(run.MayChangeType(c.from, c.to), c.allowed) << c.running << " " << c.from << "->" << c.to;
        run.TypeChanged();
        EXPECT_EQ(run.Started(), c.running ? 1 : 0) << "a run keeps its counters";
    }
}

TEST(UploadRun, SentPercentFollowsTheRunsBytes) {
    CUploadList list;
    CUploadRun run(list);
    EXPECT_EQ(run.SentPercent(), -1);
    AddRows(list, {200, 200});
    ASSERT_TRUE(run.Prepare());
    run.Began(true);
    run.BlockSent(100);
    EXPECT_EQ(run.SentPercent(), 25);
    // BlockSent adds to what was sent before: 100 of 400 bytes is 25 percent, and 300 more makes
    // 100. Were the argument a running total, this would give 75.
    run.BlockSent(300);
    EXPECT_EQ(run.SentPercent(), 100);
    run.Stop();
    EXPECT_EQ(run.SentBytes(), 0);
}

// Why a file was not stored: the worker's reason for the failure it reports next, else the
// control's own; a new try and a removal forget it; a name finds it as the duplicate rule does.
TEST(UploadRun, FailureReasonsTable) {
    struct Case {
        bool noted;
        long notedIndex;
        std::int32_t reason;
    } cases[] = {
        {true, 0, UPFAIL_CONNECTION_LOST},
        {false, 0, UPFAIL_INTERNAL},
        {true, 1, UPFAIL_INTERNAL},  // noted for another file
    };
    for (const Case& c : cases) {
        CUploadList list;
        CUploadRun run(list);
        AddRows(list, {10, 20});
        ASSERT_TRUE(run.Prepare());
        run.Began(true);
        ASSERT_EQ(HandOut(run), 0);
        // The note must come before FileResult, which uses it only if its index matches the
        // failing row. A note for row 1 leaves row 0 with the control's own reason and records
        // nothing for row 1.
        if (c.noted) run.NoteNextFailure(c.notedIndex, UploadFailureCause{UPFAIL_CONNECTION_LOST, 104});
        run.FileResult(0, false);
        EXPECT_EQ(run.FailureOf(list.Item(0)).nReason, c.reason);
        // The upper-case spelling finds the same row, so names are compared without regard to
        // case.
        EXPECT_EQ(run.FailureOfName("F0.TXT").nReason, c.reason);
        EXPECT_EQ(run.FailureOfName("f1.txt").nReason, UPFAIL_NONE);
    }
    CUploadList list;
    CUploadRun run(list);
    AddRows(list, {10, 20});
    run.RecordFailure(list.Item(0), UploadFailureCause{UPFAIL_STOPPED, 0});
    run.RecordFailure(list.Item(1), UploadFailureCause{UPFAIL_REPLACE_CANCELLED, 0});
    ASSERT_TRUE(run.Prepare());
    run.Began(true);
    // Handing out row 0 is its new try. Row 1 is not handed out, so the check after its removal
    // does not depend on a new try.
    ASSERT_EQ(HandOut(run), 0);
    EXPECT_EQ(run.FailureOf(list.Item(0)).nReason, UPFAIL_NONE) << "a new try forgets the last one's reason";
    list.Remove(1);
    EXPECT_EQ(run.FailureOfName("f1.txt").nReason, UPFAIL_NONE);
}
