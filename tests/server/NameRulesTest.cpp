#include "server/NameRules.h"

#include "tests/server/TestClient.h"

#include <gtest/gtest.h>

using namespace zelkor;
using zelkor::test::Gbk;

namespace {

struct NameCase {
    const char* path;
    const char* name;
};

}  // namespace

TEST(NameRules, RefusesNamesThatLeaveTheRootOrAreNotPlainNames) {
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
        {Gbk("/课件"), Gbk("上传\\数据表.txt"), "课件/上传/数据表.txt"},
    };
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
    EXPECT_TRUE(out.folders.empty());
    std::string expected;
    ASSERT_TRUE(Cp936ToUtf8(name, expected));
    EXPECT_EQ(out.fileName, expected);
}
