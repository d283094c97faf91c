// The add rules: the extension filter and the dialog's filter list, the size limits, the
// depth of a folder walk, the duplicate test and the space warning.
#include "panel/model/AddRules.h"

#include <gtest/gtest.h>

// Extensions are compared whole, from the last dot of the file name on, without regard to case.
// Empty entries between commas are passed over, and an entry without its dot matches nothing. "*"
// stands for any extension but still needs one.
TEST(AddRules, ExtensionFilterTable) {
    struct Case {
        const char* filter;
        const char* path;
        AddVerdict verdict;
    } cases[] = {
        {"", "C:\\a.txt", AddVerdict::NotInFilter},  // an empty filter accepts nothing
        {".txt", "C:\\a.txt", AddVerdict::Add},
        {".txt", "C:\\a.TXT", AddVerdict::Add},
        {".doc,.txt", "C:\\a.txt", AddVerdict::Add},
        {".doc,,.txt,", "C:\\a.txt", AddVerdict::Add},
        {".doc", "C:\\a.txt", AddVerdict::NotInFilter},
        {".*", "C:\\a.bin", AddVerdict::Add},
        {".*", "C:\\noext", AddVerdict::NotInFilter},  // no dot, no extension
        {".txt", "C:\\dir.txt\\a", AddVerdict::NotInFilter},
        {".gz", "C:\\a.tar.gz", AddVerdict::Add},  // the last dot
        {".tar.gz", "C:\\a.tar.gz", AddVerdict::NotInFilter},
        {"txt", "C:\\a.txt", AddVerdict::NotInFilter},
        {".\xB1\x41", "C:\\a.\xB1\x61", AddVerdict::NotInFilter},  // trail bytes are not folded
        {".\xB1\x41", "C:\\a.\xB1\x41", AddVerdict::Add},
    };
    // Settings and list are new for each case, so no case can lean on an earlier one.
    for (const Case& c : cases) {
        CUploadSettings settings;
        settings.SetFilterFileName(c.filter);
        CUploadList list;
        CAddRules rules(settings, list);
        // High half 0 and low half 100 make a 100-byte file, which leaves the filter as the only
        // reason to refuse.
        EXPECT_EQ(rules.JudgeSized(c.path, 0, 100), c.verdict) << c.filter << " " << c.path;
    }
}

// The limit is in units of 1048576 bytes and inclusive: with 1, a file of 1048576 bytes is added
// and one of 1048577 is not. 0 does not mean unlimited but refuses even one byte. An empty file
// has its own verdict.
TEST(AddRules, SizeLimitTable) {
    struct Case {
        long limitMegabytes;
        std::uint32_t high;
        std::uint32_t low;
        AddVerdict verdict;
    } cases[] = {
        {1, 0, 0, AddVerdict::ZeroSize},
        {1, 0, 1, AddVerdict::Add},
        {1, 0, 1048576, AddVerdict::Add},
        {1, 0, 1048577, AddVerdict::TooLarge},
        {0, 0, 1, AddVerdict::TooLarge},
        {4096, 0, 0x7FFFFFFFu, AddVerdict::Add},
        {4096, 0, 0x80000000u, AddVerdict::TooLarge},  // the record's size is signed 32-bit
        {4096, 1, 5, AddVerdict::TooLarge},            // beyond 4 GiB, small low half
    };
    for (const Case& c : cases) {
        CUploadSettings settings;
        // Lets a.bin through the extension test, so the verdict comes from the size alone.
        settings.SetFilterFileName(".*");
        settings.SetLimitSizeForFile(c.limitMegabytes);
        CUploadList list;
        CAddRules rules(settings, list);
        // Both halves count: high 1 and low 5 is 4294967301 bytes, although the low half alone
        // would pass as a tiny file.
        EXPECT_EQ(rules.JudgeSized("C:\\a.bin", c.high, c.low), c.verdict) << c.limitMegabytes << " " << c.low;
    }
}

// Each non-empty entry gives a label and a pattern, both closed by a bar, and one more bar ends
// the list. An empty filter gives an empty string without that last bar.
TEST(AddRules, DialogFilterTable) {
    struct Case {
        const char* filter;
        const char* dialog;
    } cases[] = {
        {"", ""},
        {".txt", "files (*.txt)|*.txt||"},
        {".txt,.doc", "files (*.txt)|*.txt|files (*.doc)|*.doc||"},
        {",.txt,", "files (*.txt)|*.txt||"},
        {".*", "files (*.*)|*.*||"},
    };
    for (const Case& c : cases) {
        CUploadSettings settings;
        settings.SetFilterFileName(c.filter);
        CUploadList list;
        EXPECT_EQ(CAddRules(settings, list).DialogFilter(), c.dialog) << c.filter;
    }
}

// The series is the number of levels allowed below the chosen folder: 0 walks only the folder
// itself, 1 its direct subfolders as well, and -1 sets no limit.
TEST(AddRules, FolderDepthTable) {
    struct Case {
        long series;
        const char* folder;
        bool walked;
    } cases[] = {
        {-1, "C:\\top\\a\\b\\c\\d", true}, {0, "C:\\top", true},        {0, "C:\\top\\a", false},
        {1, "C:\\top\\a", true},           {1, "C:\\top\\a\\b", false}, {2, "C:\\top\\a\\b", true},
        {1, "C:\\top\\\xB1\x5C", true},  // a 0x5C trail byte is no level
    };
    for (const Case& c : cases) {
        CUploadSettings settings;
        settings.SetMultiDirSeries(c.series);
        CUploadList list;
        CAddRules rules(settings, list);
        // Sets the folder from which the levels are counted, so it has to come before WithinDepth.
        rules.BeginFolder("C:\\top");
        EXPECT_EQ(rules.WithinDepth(c.folder), c.walked) << c.series << " " << c.folder;
    }
}

// The number after the path is the offset at which the row's name begins; 0 stands for the bare
// file name. Names are compared without regard to case, and the folder in front of the name plays
// no part, so files from different drives can be duplicates.
TEST(AddRules, DuplicatesAreNamedAsTheirRowWouldBe) {
    CUploadSettings settings;
    CUploadList list;
    CAddRules rules(settings, list);
    list.Append("C:\\in\\pkg\\a.txt", 6, 10);  // "pkg\a.txt"
    EXPECT_TRUE(rules.IsDuplicate("D:\\x\\pkg\\A.txt", 5));
    EXPECT_FALSE(rules.IsDuplicate("D:\\x\\pkg\\a.txt", 0)) << "by itself it is named a.txt";
    list.Append("C:\\in\\b.txt", 0, 10);
    // With offset 0 both paths shrink to b.txt, so drive and folder no longer tell them apart.
    EXPECT_TRUE(rules.IsDuplicate("E:\\B.TXT", 0));
}

// The total limit of 1 is 1048576 bytes. 1048575 stays below it, and one byte more reaches it and
// already warns, whereas a single file of exactly its own limit is still accepted.
TEST(AddRules, SpaceWarningAtTheTotalLimit) {
    CUploadSettings settings;
    settings.SetLimitSizeForTotal(1);
    CUploadList list;
    CAddRules rules(settings, list);
    list.Append("C:\\a", 0, 1048575);
    EXPECT_FALSE(rules.OverTotal());
    list.Append("C:\\b", 0, 1);
    EXPECT_TRUE(rules.OverTotal());
}

// The dialog's filter is the file mode's alone; a courseware choice starts an empty list.
TEST(AddRules, ChoosingByTypeTable) {
    struct Case {
        int type;
        bool filtered;
        bool listCleared;
    } cases[] = {
        {UPTYPE_FILES, true, false},
        {UPTYPE_FOLDER, false, false},
        {UPTYPE_COURSEWARE, false, true},
    };
    for (const Case& c : cases) {
        CUploadSettings settings;
        // Set for all three types, so an empty dialog filter can only come from the type.
        settings.SetFilterFileName(".txt");
        CUploadList list;
        list.SetType(c.type);
        list.Append("C:\\in\\a.txt", 0, 10);
        // Checking the row makes it the package's master file, which gives the clearing below
        // something to remove.
        if (c.type == UPTYPE_COURSEWARE) list.OnUserCheck(0, true);
        CAddRules rules(settings, list);
        // Must run before the count is read, as this is the call that empties a courseware list;
        // the other two types keep their row.
        rules.BeforeChoosing();
        EXPECT_EQ(rules.DialogFilter().empty(), !c.filtered) << c.type;
        EXPECT_EQ(list.Count(), c.listCleared ? 0 : 1) << c.type;
        if (c.listCleared) {
            EXPECT_EQ(list.MasterName(), "") << "the package's master file goes with it";
        }
    }
}
