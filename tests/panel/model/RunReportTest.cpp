// CRunReport natively: when a progress notice is due for the blocks of a file at given
// times, and what a run's summary counts.
#include "panel/model/RunReport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Block {
    std::int32_t bytes;
    std::uint32_t at;  // milliseconds
    bool due;
};

}  // namespace

TEST(RunReport, ProgressIsDueAtTheFirstBlockThenEvery100MsAndAtTheLastByte) {
    struct Case {
        const char* what;
        std::int32_t size;
        std::uint32_t start;
        std::vector<Block> blocks;
    };
    const Case cases[] = {
        {"one block: first and last", 2000, 0, {{2000, 5, true}}},
        {"blocks 1 ms apart: the first, then one per 100 ms, and the last",
         6 * 65536,
         1000,
         {{65536, 1000, true},
          {65536, 1001, false},
          {65536, 1099, false},
          {65536, 1100, true},
          {65536, 1199, false},
          {65536, 1201, true}}},
        {"the last block is due even right after a notice",
         3 * 65536,
         0,
         {{65536, 0, true}, {65536, 100, true}, {65536, 101, true}}},
        {"slow blocks: each one due", 3 * 65536, 0, {{65536, 0, true}, {65536, 150, true}, {65536, 300, true}}},
        {"the tick wraps",
         4 * 65536,
         0xFFFFFFF0u,
         {{65536, 0xFFFFFFF0u, true},
          {65536, 0x00000010u, false},
          {65536, 0x00000060u, true},
          {65536, 0x00000061u, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRunReport report;
        report.BeginRun(c.start);
        report.BeginFile(c.size);
        std::int64_t sent = 0;
        for (const Block& b : c.blocks) {
            sent += b.bytes;
            EXPECT_EQ(report.BlockSent(b.bytes, b.at), b.due) << "at " << b.at;
            EXPECT_EQ(report.FileSent(), sent);
            EXPECT_EQ(report.RunSent(), sent);
        }
        EXPECT_EQ(report.FileSent(), c.size);
    }
}

TEST(RunReport, ANewFileStartsItsOwnCountAndIsDueAtOnce) {
    CRunReport report;
    report.BeginRun(0);
    report.BeginFile(100000);
    EXPECT_TRUE(report.BlockSent(65536, 10));
    report.FileFailed();
    report.BeginFile(70000);
    EXPECT_TRUE(report.BlockSent(65536, 11));  // another file: due although 1 ms later
    EXPECT_EQ(report.FileSent(), 65536);
    EXPECT_EQ(report.RunSent(), 2 * 65536);
}

TEST(RunReport, TheSummaryCountsEachEndOnceAndTheRunEndsOnce) {
    CRunReport report;
    report.BeginRun(500);
    report.BeginFile(10);
    report.FileStored(10);
    report.BeginFile(20);
    report.FileFailed();
    report.BeginFile(30);
    report.FileSkipped();
    report.BeginFile(40);
    EXPECT_TRUE(report.IsFileOpen());
    report.FileStopped();
    EXPECT_FALSE(report.IsFileOpen());
    RunSummary summary;
    ASSERT_TRUE(report.EndRun(1750, &summary));
    EXPECT_EQ(summary.nSent, 1);
    EXPECT_EQ(summary.nFailed, 1);
    EXPECT_EQ(summary.nSkipped, 1);
    EXPECT_EQ(summary.llBytes, 10);
    EXPECT_EQ(summary.nMilliseconds, 1250);
    // A stop the worker confirms after the run ended reports nothing more.
    EXPECT_FALSE(report.EndRun(1800, &summary));
    EXPECT_FALSE(report.IsRunOpen());
    // The next run starts from nothing.
    report.BeginRun(2000);
    ASSERT_TRUE(report.EndRun(2001, &summary));
    EXPECT_EQ(summary.nSent, 0);
    EXPECT_EQ(summary.llBytes, 0);
}

// A file sent again from its first block after a lost end reply: the bytes of the new try
// that were counted in the first are not counted again; the figures never go back, and the
// last one is the file's size.
TEST(RunReport, ARestartedFileCountsEachByteOnce) {
    CRunReport report;
    report.BeginRun(0);
    report.BeginFile(3 * 65536);
    report.FileRestarted();  // the first try's announce: nothing counted yet
    EXPECT_TRUE(report.BlockSent(65536, 10));
    EXPECT_FALSE(report.BlockSent(65536, 20));
    EXPECT_EQ(report.FileSent(), 2 * 65536);
    report.FileRestarted();
    EXPECT_FALSE(report.BlockSent(65536, 300));
    EXPECT_FALSE(report.BlockSent(65536, 400));
    EXPECT_EQ(report.FileSent(), 2 * 65536);
    EXPECT_EQ(report.RunSent(), 2 * 65536);
    EXPECT_TRUE(report.BlockSent(65536, 410));  // the last byte
    EXPECT_EQ(report.FileSent(), 3 * 65536);
    EXPECT_EQ(report.RunSent(), 3 * 65536);
}
