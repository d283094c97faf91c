/*
 * Cuts the upload name out of an item's path and asks which items an upload type takes, with plain
 * values and neither a server nor a window. Each table row gives a path, a relative start and the
 * name expected from them.
 */
#include "engine/UploadRecords.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

UploadItem Item(const char* path, int relStart) {
    UploadItem item{};
    // Copies at most size - 1 bytes; the last byte stays 0 from item{}, so the path ends in a NUL
    // at any length.
    std::strncpy(item.szPath, path, sizeof item.szPath - 1);
    item.nRelStart = relStart;
    return item;
}

}  // namespace

TEST(UploadRecords, ItemNameFollowsTheFolderOrTheFileName) {
    struct Case {
        const char* path;
        int relStart;
        const char* name;
    } cases[] = {
        {"D:\\docs\\course\\a\\b.txt", 8, "course\\a\\b.txt"},
        {"D:\\docs\\course\\a\\b.txt", 0, "b.txt"},
        {"D:/docs/b.txt", 0, "b.txt"},
        {"C:\\docs\\sub\\c.txt", 3, "docs\\sub\\c.txt"},
        {"plain.txt", 0, "plain.txt"},
        {"C:\\dir\\", 0, ""},
        {"C:\\a.txt", 99, ""},  // a start beyond the path names nothing
        // 0x5C as the trail byte of a double-byte character is no separator.
        {"C:\\\xB1\\x.txt\\\xD5\\", 0, "\xD5\\"},
        {"C:\\dir\\\xB1\\.txt", 0, "\xB1\\.txt"},
    };
    for (const Case& c : cases) EXPECT_STREQ(ItemNameOf(Item(c.path, c.relStart)), c.name) << c.path;
}

TEST(UploadRecords, ItemWithoutItsNulNamesNothing) {
    UploadItem item{};
    // Overwrites the last byte too, so no NUL is left to end a search.
    std::memset(item.szPath, 'a', sizeof item.szPath);
    EXPECT_STREQ(ItemNameOf(item), "");
}

TEST(UploadRecords, CoursewareTakesEveryItemOtherTypesTheCheckedOnes) {
    EXPECT_TRUE(IsEligibleItem(UPTYPE_COURSEWARE, false));
    EXPECT_TRUE(IsEligibleItem(UPTYPE_COURSEWARE, true));
    EXPECT_TRUE(IsEligibleItem(UPTYPE_FILES, true));
    EXPECT_FALSE(IsEligibleItem(UPTYPE_FILES, false));
    EXPECT_FALSE(IsEligibleItem(UPTYPE_FOLDER, false));
}
