#include "WidgetTestSupport.h"
#include "widgets/PathServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using zkw::TempFolder;

TEST(ResolveShortcut, GivesTheStoredTargetEvenWhenItIsGone) {
    TempFolder d;
    CString target = d.MakeFile("target.txt");
    CString link = d / "t.lnk";
    ASSERT_TRUE(zkw::MakeShortcut(link, target));
    CString path = link;
    EXPECT_TRUE(ResolveShortcut(path));
    EXPECT_STREQ(path, target);

    ASSERT_TRUE(::DeleteFileA(target));
    path = link;
    EXPECT_TRUE(ResolveShortcut(path)) << "no search for a moved target";
    EXPECT_STREQ(path, target);
}

TEST(ResolveShortcut, FailureLeavesThePathAlone) {
    TempFolder d;
    CString notALink = d.MakeFile("fake.lnk", "not a shell link");
    struct Case {
        const char* name;
        CString path;
    } cases[] = {
        {"not a link", notALink},
        {"missing file", d / "missing.lnk"},
        {"empty", ""},
        {"overlong", CString('x', 2000) + ".lnk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CString path = c.path;
        EXPECT_FALSE(ResolveShortcut(path));
        EXPECT_STREQ(path, c.path);
    }
}

TEST(ResolveShortcut, KeepsTheCallersComApartment) {
    ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
    TempFolder d;
    CString target = d.MakeFile("t.txt");
    ASSERT_TRUE(zkw::MakeShortcut(d / "t.lnk", target));
    CString path = d / "t.lnk";
    EXPECT_TRUE(ResolveShortcut(path));
    // Still initialised: a second CoInitialize only counts up.
    EXPECT_EQ(::CoInitialize(nullptr), S_FALSE);
    ::CoUninitialize();
    ::CoUninitialize();
}

TEST(TrimToExistingFolder, CutsBackToTheNearestFolder) {
    TempFolder d;
    d.MakeFile("a.txt");
    std::string D = d.Path().GetString();
    struct Case {
        std::string path;
        std::string expected;
        BOOL result;
    } cases[] = {
        {D + "\\a.txt", D + "\\", FALSE},
        {D, D + "\\", TRUE},
        {D + "\\", D + "\\", TRUE},
        {D + "\\missing\\deeper\\f.txt", D + "\\", FALSE},
        {"C:\\zkw-missing-folder", "C:\\", FALSE},
        {"C:\\", "C:\\", TRUE},
        {"nobackslash", "", FALSE},
        {"\\onlyfirst", "", FALSE},
        {"", "", FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char buffer[MAX_PATH] = {};
        std::strncpy(buffer, c.path.c_str(), MAX_PATH - 1);
        EXPECT_EQ(TrimToExistingFolder(buffer), c.result);
        EXPECT_STREQ(buffer, c.expected.c_str());
    }
    EXPECT_FALSE(TrimToExistingFolder(nullptr));
}

}  // namespace
