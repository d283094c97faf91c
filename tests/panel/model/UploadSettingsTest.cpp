// The settings record: what each setter stores and returns.
#include "panel/model/UploadSettings.h"

#include <gtest/gtest.h>

// A new record holds these values before any setter runs. The last two checks test for presence,
// not content: a caption or mark that was never given is told apart from one given as empty or 0.
// Other tests here count on the total limit of 10240.
TEST(UploadSettings, DefaultsAreTheControlsOwn) {
    CUploadSettings s;
    EXPECT_EQ(s.serverPort, 10001);
    EXPECT_EQ(s.limitSizeForTotal, 10240);
    EXPECT_EQ(s.limitSizeForFile, 2048);
    EXPECT_EQ(s.limitFileExt, "exe,lik");
    EXPECT_EQ(s.filterFileName, "");
    EXPECT_EQ(s.series, -1);
    EXPECT_FALSE(s.nonsynchronous);
    EXPECT_FALSE(s.fileTypeName);
    EXPECT_FALSE(s.selectMark);
}

TEST(UploadSettings, SetterResultTable) {
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so each setter call can
        // sit in the table beside its expected result.
        bool (*set)(CUploadSettings&);
        bool result;
    } cases[] = {
        {"path of 3 bytes", [](CUploadSettings& s) { return s.SetUploadPath("abc"); }, true},
        {"path of 2 bytes", [](CUploadSettings& s) { return s.SetUploadPath("ab"); }, false},
        {"null path", [](CUploadSettings& s) { return s.SetUploadPath(nullptr); }, false},
        {"server path and size", [](CUploadSettings& s) { return s.SetUploadToServerPath("abc", 5); }, true},
        {"server path, size 0", [](CUploadSettings& s) { return s.SetUploadToServerPath("abc", 0); }, false},
        {"total 1", [](CUploadSettings& s) { return s.SetLimitSizeForTotal(1); }, true},
        {"total 0", [](CUploadSettings& s) { return s.SetLimitSizeForTotal(0); }, false},
        {"file -1", [](CUploadSettings& s) { return s.SetLimitSizeForFile(-1); }, false},
    };
    for (const Case& c : cases) {
        // A fresh record for each case keeps one setter's values from reaching the next.
        CUploadSettings s;
        EXPECT_EQ(c.set(s), c.result) << c.what;
    }
}

TEST(UploadSettings, AShortServerPathLeavesTheTotalLimit) {
    CUploadSettings s;
    // False does not mean that nothing was stored. The short path "ab" is kept while the 7 is
    // dropped; with a path long enough, the size of -3 is stored although the call still returns
    // false.
    EXPECT_FALSE(s.SetUploadToServerPath("ab", 7));
    EXPECT_EQ(s.serverPath, "ab");
    EXPECT_EQ(s.limitSizeForTotal, 10240);
    EXPECT_FALSE(s.SetUploadToServerPath("abc", -3));
    EXPECT_EQ(s.limitSizeForTotal, -3);
}

TEST(UploadSettings, AddressKeepsAtMost16Bytes) {
    CUploadSettings s;
    s.SetIPPort("123.123.123.123:9", 7);
    EXPECT_EQ(s.serverIP, "123.123.123.123:");
    EXPECT_EQ(s.serverPort, 7);
    s.SetIPPort(nullptr, 8);
    EXPECT_EQ(s.serverIP, "");
}

TEST(UploadSettings, CaptionsAndMarksKeepWhatWasGiven) {
    CUploadSettings s;
    s.SetUploadTypeName("F", nullptr);
    // A null caption leaves the earlier one in place, so "F" survives this call.
    s.SetUploadTypeName(nullptr, "D");
    EXPECT_EQ(*s.fileTypeName, "F");
    EXPECT_EQ(*s.folderTypeName, "D");
    // The flag picks the field: true stores the number in showMark, false in selectMark, and
    // neither call disturbs the other's value.
    s.RecordShowUploadType(true, 3);
    s.RecordShowUploadType(false, 4);
    EXPECT_EQ(*s.showMark, 3);
    EXPECT_EQ(*s.selectMark, 4);
    s.RegisterMsgCB(11, 12);
    EXPECT_EQ(s.callback, 11);
    EXPECT_EQ(s.callbackParam, 12);
}

// The network time-outs a page may ask for: both 0 for the fixed rule, else each within its
// range; anything else is refused and changes nothing. A connect waits at most 15 s.
TEST(UploadSettings, NetTimeoutsTable) {
    struct Case {
        long progressMs, endReplyMs;
        bool taken;
        // The connect time is the smaller of the progress time and 15000: 5000 gives 5000, while
        // 600000 gives 15000. Refused cases expect 30000 and 60000, the values a new record starts
        // with. A single 0 is refused, since 0 counts only as a pair.
        std::uint32_t progressAfter, endReplyAfter, connectAfter;
    } cases[] = {
        {30000, 60000, true, 30000, 60000, 15000},  // the defaults, asked for
        {0, 0, true, 0, 0, 0},                      // the fixed rule
        {5000, 1000, true, 5000, 1000, 5000},       // a connect never waits longer than a send
        {1000, 3600000, true, 1000, 3600000, 1000},
        {600000, 1000, true, 600000, 1000, 15000},
        {999, 60000, false, 30000, 60000, 15000},
        {30000, 999, false, 30000, 60000, 15000},
        {600001, 60000, false, 30000, 60000, 15000},
        {30000, 3600001, false, 30000, 60000, 15000},
        {0, 60000, false, 30000, 60000, 15000},
        {-1, -1, false, 30000, 60000, 15000},
    };
    for (const Case& c : cases) {
        CUploadSettings s;
        SCOPED_TRACE(std::to_string(c.progressMs) + ", " + std::to_string(c.endReplyMs));
        EXPECT_EQ(s.SetNetTimeouts(c.progressMs, c.endReplyMs), c.taken);
        EXPECT_EQ(s.netTimeouts.dwProgressMs, c.progressAfter);
        EXPECT_EQ(s.netTimeouts.dwEndReplyMs, c.endReplyAfter);
        // The fixed rule is asked about first, and the table writes 0 for it, so ConnectMs is
        // called only when time-outs of its own are set.
        EXPECT_EQ(s.netTimeouts.IsFixed() ? 0u : s.netTimeouts.ConnectMs(), c.connectAfter);
    }
}
