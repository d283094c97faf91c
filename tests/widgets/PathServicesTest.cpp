/*
 * Checks two path services against real files: following a shell link to its target, and cutting a
 * path back to a folder that exists. Both change the caller's text in place, so the tests compare
 * the text afterwards as well as the result. A failed ResolveShortcut leaves the text as it was,
 * whereas TrimToExistingFolder shortens it even when it returns FALSE.
 */
#include "WidgetTestSupport.h"
#include "widgets/PathServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {


TEST(ResolveShortcut, GivesTheStoredTargetEvenWhenItIsGone) {
    CTempFolder d;
    CString target = d.Write("target.txt", "x").c_str();
    CString link = (d / "t.lnk").c_str();
    ASSERT_TRUE(zkw::MakeShortcut(link, target));
    CString path = link;
    EXPECT_TRUE(ResolveShortcut(path));
    EXPECT_STREQ(path, target);

    ASSERT_TRUE(::DeleteFileA(target));
    // The first call replaced path with the target, so the link is put back before the second.
    path = link;
    EXPECT_TRUE(ResolveShortcut(path)) << "no search for a moved target";
    EXPECT_STREQ(path, target);
}

TEST(ResolveShortcut, FailureLeavesThePathAlone) {
    CTempFolder d;
    CString notALink = d.Write("fake.lnk", "not a shell link").c_str();
    struct Case {
        const char* name;
        CString path;
    } cases[] = {
        {"not a link", notALink},
        {"missing file", (d / "missing.lnk").c_str()},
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
    // Adds one count to this thread's COM use; the S_FALSE call below adds another, hence two
    // CoUninitialize calls at the end.
    ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
    CTempFolder d;
    CString target = d.Write("t.txt", "x").c_str();
    ASSERT_TRUE(zkw::MakeShortcut((d / "t.lnk").c_str(), target));
    CString path = (d / "t.lnk").c_str();
    EXPECT_TRUE(ResolveShortcut(path));
    // Still initialised: a second CoInitialize only counts up.
    EXPECT_EQ(::CoInitialize(nullptr), S_FALSE);
    ::CoUninitialize();
    ::CoUninitialize();
}

// TRUE means the text already named an existing folder; a missing end backslash is added.
// Otherwise the text is cut back until a folder is left, so D\missing\deeper\f.txt becomes D\, or
// until it is empty, as for "nobackslash".
TEST(TrimToExistingFolder, CutsBackToTheNearestFolder) {
    CTempFolder d;
    d.Write("a.txt", "x");
    std::string D = d.Path();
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
