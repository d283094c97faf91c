/*
 * Gives the resolver pairs of path and name as raw code page 936 bytes and checks which are
 * refused and where the others land below the root. Slash and backslash both separate folders, in
 * the path as in the name. Refused pairs are judged by the return value alone, accepted ones by
 * their UTF-8 result.
 */
#include "server/NameRules.h"

#include "server/Cp936.h"

#include <gtest/gtest.h>

using namespace zelkor;

namespace {

struct NameCase {
    const char* path;
    const char* name;
};

}  // namespace

TEST(NameRules, RefusesNamesThatLeaveTheRootOrAreNotPlainNames) {
    // The climbing can sit in either half or need both separators: in "a\..\..\x" the first ".."
    // takes back "a" and the second would leave the root.
    const NameCase hostile[] = {
        {"/", ".."},
        {"/", "..\\..\\etc\\passwd"},
        {"/", "a\\..\\..\\x"},
        {"/", "a/../../x"},
        {"..", "x"},
        {"/up/../..", "x"},
        {"\\..\\", "x"},
        {"/", "/etc/passwd"},
        {"/", "\\x"},
        {"/", "a\\"},
        {"/", "a\\\\b"},
        {"/", ""},
        {"/", "."},
        {"a//b", "x"},
        {"\\\\server\\share", "x"},
        {"//server/share", "x"},
        {"C:\\Windows", "x"},
        {"/", "C:x"},
        {"/", "a:stream"},
        {"/", "tab\there"},
        {"/", "line\nbreak"},
        {"/", "del\x7f"},
        {"/up\x01", "x"},
        {"/", ".zelkor-tmp-1-2-3"},
        {"/", "\x81\x20"},        // lead byte with an invalid trail byte
        {"/", "\xff\xff"},
    };
    for (const NameCase& c : hostile) {
        CStoragePath out;
        EXPECT_FALSE(ResolveUploadName(c.path, c.name, out)) << "path [" << c.path << "] name [" << c.name << "]";
    }
    CStoragePath out;
    // 256 bytes is one more than Linux allows for a file name (NAME_MAX is 255).
    EXPECT_FALSE(ResolveUploadName("/", std::string(256, 'a'), out));
}

TEST(NameRules, PlacesNamesUnderTheRoot) {
    struct Good {
        std::string path, name, expected;
    } cases[] = {
        {"/courses/2026", "notes.txt", "courses/2026/notes.txt"},
        {"courses/2026/", "notes.txt", "courses/2026/notes.txt"},
        {"upload\\x", "a\\b\\c.doc", "upload/x/a/b/c.doc"},
        {"\\", "file", "file"},
        {"/", "file", "file"},
        {"", "file", "file"},
        {"/", "..a..", "..a.."},
        {"/", ".hidden", ".hidden"},
        // Code page 936 "<courseware>", "<upload>\<table>.txt" come out as UTF-8.
        {"/\xBF\xCE\xBC\xFE", "\xC9\xCF\xB4\xAB\\\xCA\xFD\xBE\xDD\xB1\xED.txt",
         "\xE8\xAF\xBE\xE4\xBB\xB6/\xE4\xB8\x8A\xE4\xBC\xA0/\xE6\x95\xB0\xE6\x8D\xAE\xE8\xA1\xA8.txt"},
        // 0x80, the euro sign, grows from one byte to three.
        {"/", std::string(20, '\x80'), [] { std::string s; for (int i = 0; i < 20; ++i) s += "\xE2\x82\xAC"; return s; }()},
    };
    // Results are compared as UTF-8 with forward slashes. The row of twenty euro signs goes in as
    // 20 bytes and comes out as 60.
    for (const Good& c : cases) {
        CStoragePath out;
        ASSERT_TRUE(ResolveUploadName(c.path, c.name, out)) << c.expected;
        EXPECT_EQ(out.Display(), c.expected);
    }
}

TEST(NameRules, TrailByteThatLooksLikeABackslashStaysInsideItsCharacter) {
    // 0x815C is one code page 936 character whose second byte is '\'.
    const std::string name = std::string("a\x81\x5C") + "b";
    CStoragePath out;
    ASSERT_TRUE(ResolveUploadName("/", name, out));
    // A search for the backslash byte by byte would cut the name after 0x81 and produce a folder.
    EXPECT_TRUE(out.folders.empty());
    std::string expected;
    ASSERT_TRUE(Cp936ToUtf8(name, expected));
    EXPECT_EQ(out.fileName, expected);
}
