#include "framework/String.h"

#include <windows.h>

#include <gtest/gtest.h>

TEST(CString, CopiesShareUntilWritten) {
    CString a("abc");
    CString b = a;
    EXPECT_EQ(a.GetString(), b.GetString());
    b.SetAt(0, 'x');
    EXPECT_STREQ(a, "abc");
    EXPECT_STREQ(b, "xbc");
}

TEST(CString, FormatAndAppend) {
    CString s;
    s.Format("%s:%d", "host", 10001);
    EXPECT_STREQ(s, "host:10001");
    s.AppendFormat("/%.3f", 1.5);
    EXPECT_STREQ(s, "host:10001/1.500");
    s += s;
    EXPECT_STREQ(s, "host:10001/1.500host:10001/1.500");
    EXPECT_EQ(s.GetLength(), 32);
}

// "\xD5\\" is one GBK character whose trail byte is a backslash.
TEST(CString, SearchSkipsTrailBytes) {
    CString path("C:\\a\xD5\\b");
    EXPECT_EQ(path.ReverseFind('\\'), 2);
    EXPECT_EQ(path.Find('\\', 3), -1);
    EXPECT_EQ(path.Find("b"), 6);
    CString copy(path);
    EXPECT_EQ(copy.Replace('\\', '/'), 1);
    EXPECT_STREQ(copy, "C:/a\xD5\\b");
}

TEST(CString, EndsWithCharSeesWholeCharactersOnly) {
    struct Case {
        const char* text;
        char ch;
        bool expected;
    } cases[] = {
        {"C:\\", '\\', true},
        {"C:\\\x81\x5C", '\\', false},  // a trail byte 0x5C
        {"C:\\\x81\x5C\\", '\\', true},
        {"C:\\a\\", '/', false},
        {"C:/a/", '/', true},
        {"a\x81", '\x81', true},  // a lone lead byte at the end is a character of its own
        {"\\", '\\', true},
        {"", '\\', false},
        {nullptr, '\\', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(EndsWithChar(c.text, c.ch), c.expected);
    }
}

TEST(CString, FileNamePartOfNullIsEmpty) { EXPECT_STREQ(FileNamePart(nullptr), ""); }

TEST(CString, CompareNoCaseFoldsAsciiOnly) {
    EXPECT_EQ(CString("ABC.TXT").CompareNoCase("abc.txt"), 0);
    EXPECT_NE(CString("\xC4\xE3").CompareNoCase("\xC4\xE4"), 0);
    EXPECT_EQ(CString("\xC4\xE3Z").CompareNoCase("\xC4\xE3z"), 0);
    EXPECT_LT(CString("a").Compare("b"), 0);
    EXPECT_TRUE(CString("x") == "x");
}

TEST(CString, CaseMappingLeavesDoubleByteCharacters) {
    // 0xC1 0x41: lead byte with an ASCII-range trail byte that must not be lowered.
    CString s("AB\xC1\x41Z");
    s.MakeLower();
    EXPECT_STREQ(s, "ab\xC1\x41z");
}

TEST(CString, PiecesAndTrim) {
    CString s("  hello world \t");
    s.Trim();
    EXPECT_STREQ(s, "hello world");
    EXPECT_STREQ(s.Left(5), "hello");
    EXPECT_STREQ(s.Mid(6), "world");
    EXPECT_STREQ(s.Mid(6, 2), "wo");
    EXPECT_STREQ(s.Right(3), "rld");
    EXPECT_STREQ(s.Mid(99), "");
    EXPECT_STREQ(s.Left(-1), "");
    EXPECT_EQ(s.Replace("o", "00"), 2);
    EXPECT_STREQ(s, "hell00 w00rld");
}

TEST(CString, BufferRoundTrip) {
    CString s("abc");
    CString shared = s;
    char* p = s.GetBuffer(10);
    strcpy(p, "longer!");
    s.ReleaseBuffer();
    EXPECT_STREQ(s, "longer!");
    EXPECT_EQ(s.GetLength(), 7);
    EXPECT_STREQ(shared, "abc");
}

TEST(CString, SelfAssignmentFromOwnBuffer) {
    CString s("abcdef");
    s = s.GetString() + 2;
    EXPECT_STREQ(s, "cdef");
    s.Append(s.GetString(), 2);
    EXPECT_STREQ(s, "cdefcd");
}

TEST(CString, NullInputsAreEmpty) {
    CString s(static_cast<const char*>(nullptr));
    EXPECT_TRUE(s.IsEmpty());
    s += static_cast<const char*>(nullptr);
    EXPECT_EQ(s.Compare(nullptr), 0);
    EXPECT_EQ(s.Find(static_cast<const char*>(nullptr)), -1);
}
