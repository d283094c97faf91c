/*
 * Checks how a typed text of names separated by semicolons becomes full paths.
 * CPathNames::ParseText splits the text into a base folder and a list of names, and
 * GetFirstPathPos and GetNextPath join them again, following shortcuts through the ResolveShortcut
 * function handed to the constructor. The fixture supplies two folders of real files, one of them
 * the current directory. The tests look at both the joined paths and the stored names, then at
 * overlong, null and cut-off texts. The last test covers the pathtext helpers, which need no
 * files.
 */
#include "WidgetTestSupport.h"
#include "widgets/PathServices.h"
#include "widgets/PathText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {


// One character of code page 936 whose trail byte is a backslash.
const char kJou[] = "\x81\x5C";

// The flags count on reading as well as on parsing, so callers pass the same ones to both.
std::vector<std::string> Paths(const CPathNames& names, DWORD flags) {
    std::vector<std::string> out;
    for (POSITION pos = names.GetFirstPathPos(); pos;) out.push_back(names.GetNextPath(pos, flags).GetString());
    return out;
}

// Reads the stored list itself, before any base folder is joined on, which Paths cannot show.
std::vector<std::string> Names(const CPathNames& names) {
    std::vector<std::string> out;
    for (POSITION pos = names.m_lstNames.GetHeadPosition(); pos;) out.push_back(names.m_lstNames.GetNext(pos).GetString());
    return out;
}

// Replaces {D}, {E}, {CWD}, {J} in a text.
std::string Fill(std::string text, const std::string& d, const std::string& e, const std::string& cwd) {
    struct {
        const char* key;
        std::string value;
    } keys[] = {{"{D}", d}, {"{E}", e}, {"{CWD}", cwd}, {"{J}", kJou}};
    // The search restarts at the beginning after each replacement, so a value must not contain its
    // own key or the loop would not end.
    for (auto& k : keys)
        for (size_t at; (at = text.find(k.key)) != std::string::npos;) text.replace(at, std::strlen(k.key), k.value);
    return text;
}

// Files lie in d while e is the current directory. A bare first name must therefore resolve to e
// and a later bare name to the folder of the first, and a mix-up of the two shows in the path.
class PathTextTest : public testing::Test {
protected:
    void SetUp() override {
        // link.LNK is only a placeholder here and becomes a real shortcut below; plain.lnk stays
        // an ordinary file, to show that the extension alone does not make a link.
        for (const char* f : {"a.txt", "b.txt", "c.txt", "x.doc", "link.LNK", "plain.lnk"}) d.Write(f, "x");
        d.MakeFolder("sub");
        d.Write("sub\\y.doc", "x");
        d.MakeFolder("z.txt");  // a folder that matches *.txt
        // Wine stores such names only where the Linux locale can encode them.
        m_dbcsFiles = ::CreateDirectoryA((d / (std::string("j") + kJou)).c_str(), nullptr) != FALSE;
        if (m_dbcsFiles) d.Write(std::string("j") + kJou + "\\a.txt", "x");
        e.Write("x.doc", "x");
        ASSERT_TRUE(zkw::MakeShortcut((d / "link.LNK").c_str(), (d / "sub\\y.doc").c_str()));
        ::GetCurrentDirectoryA(MAX_PATH, m_oldCwd);
        ::SetCurrentDirectoryA(e.Path().c_str());
    }
    // Runs before d and e are destroyed: Windows does not remove a folder that is still a
    // process's current directory.
    void TearDown() override { ::SetCurrentDirectoryA(m_oldCwd); }
    CTempFolder d, e;
    bool m_dbcsFiles = false;
    char m_oldCwd[MAX_PATH] = {};
};

TEST_F(PathTextTest, TextGivesTheFullPaths) {
    const DWORD OM = FEF_OPEN | FEF_MULTI;
    // Text and expected paths share the placeholders that Fill replaces. With D as the first
    // folder, "{D}\a.txt; b.txt" under OM gives D\a.txt and D\b.txt, while FEF_OPEN alone stops
    // after D\a.txt. Rows that leave out the last two members get false for both.
    struct Case {
        const char* name;
        const char* text;
        DWORD flags;
        std::vector<std::string> expected;
        bool sorted;      // compare as a set (search order is the file system's)
        bool dbcsFiles;   // needs a double-byte name on disk
    } cases[] = {
        {"multi", "{D}\\a.txt; b.txt; c.txt", OM, {"{D}\\a.txt", "{D}\\b.txt", "{D}\\c.txt"}},
        {"single takes the first", "{D}\\a.txt; b.txt; c.txt", FEF_OPEN, {"{D}\\a.txt"}},
        {"separators and blanks", ";;  {D}\\a.txt ;  ; {E}\\x.doc  ", OM, {"{D}\\a.txt", "{E}\\x.doc"}},
        {"tab and line ends", "\t{D}\\a.txt\r\n;\v\fb.txt\t", OM, {"{D}\\a.txt", "{D}\\b.txt"}},
        {"relative first name", "a.txt", FEF_OPEN, {"{CWD}\\a.txt"}},
        {"absolute and relative second names", "{D}\\a.txt; {E}\\x.doc; sub\\y.doc", OM,
         {"{D}\\a.txt", "{E}\\x.doc", "{D}\\sub\\y.doc"}},
        {"dot-dot resolved", "{D}\\sub\\..\\a.txt", FEF_OPEN, {"{D}\\a.txt"}},
        {"one-character name", "{D}\\a.txt; q", OM, {"{D}\\a.txt", "{D}\\q"}},
        {"folder without end slash", "{D}\\sub\\", FEF_FOLDER, {"{D}\\sub"}},
        {"folder with end slash", "{D}\\sub", FEF_FOLDER | FEF_ENDSLASH, {"{D}\\sub\\"}},
        {"drive root", "C:\\", FEF_FOLDER, {"C:\\"}},
        {"drive root end slash", "C:\\", FEF_FOLDER | FEF_ENDSLASH, {"C:\\"}},
        {"folder takes the first name", "{D}\\sub; {E}", FEF_FOLDER, {"{D}\\sub"}},
        {"wildcards multi", "{D}\\*.txt", OM | FEF_WILDCARDS, {"{D}\\a.txt", "{D}\\b.txt", "{D}\\c.txt"}, true},
        {"wildcards single", "{D}\\?.doc", FEF_OPEN | FEF_WILDCARDS, {"{D}\\x.doc"}},
        {"wildcard second name", "{D}\\x.doc; sub\\*.doc", OM | FEF_WILDCARDS, {"{D}\\x.doc", "{D}\\sub\\y.doc"}},
        {"wildcard without matches", "{D}\\*.none", OM | FEF_WILDCARDS, {}},
        {"no wildcards", "*.txt", FEF_OPEN, {"{CWD}\\*.txt"}},
        {"shortcut resolved", "{D}\\link.LNK", FEF_OPEN, {"{D}\\sub\\y.doc"}},
        {"shortcut second name", "{D}\\a.txt; link.LNK", OM, {"{D}\\a.txt", "{D}\\sub\\y.doc"}},
        {"shortcut kept", "{D}\\link.LNK", FEF_OPEN | FEF_KEEPLINKS, {"{D}\\link.LNK"}},
        {"shortcut in save mode", "{D}\\link.LNK", FEF_SAVE, {"{D}\\link.LNK"}},
        {"not a shortcut file", "{D}\\plain.lnk", FEF_OPEN, {"{D}\\plain.lnk"}},
        {"double-byte folder", "{D}\\j{J}\\a.txt; b.txt", OM, {"{D}\\j{J}\\a.txt", "{D}\\j{J}\\b.txt"}},
        {"double-byte name ends the text", "{D}\\{J}; x{J}", OM, {"{D}\\{J}", "{D}\\x{J}"}},
        {"double-byte folder kept whole", "{D}\\j{J}", FEF_FOLDER, {"{D}\\j{J}"}},
        {"double-byte folder end slash", "{D}\\j{J}", FEF_FOLDER | FEF_ENDSLASH, {"{D}\\j{J}\\"}},
        {"double-byte folder slash removed", "{D}\\j{J}\\", FEF_FOLDER, {"{D}\\j{J}"}},
        {"double-byte wildcard", "{D}\\j{J}\\*.txt", OM | FEF_WILDCARDS, {"{D}\\j{J}\\a.txt"}, false, true},
        {"empty", "", OM, {}},
        {"blanks and separators only", " ;; \t ; ", OM, {}},
    };
    // Asked from the system after SetUp has switched folders, so {CWD} has the spelling the system
    // itself reports for e.
    char cwd[MAX_PATH] = {};
    ::GetCurrentDirectoryA(MAX_PATH, cwd);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the row that searches the disk for a double-byte name is marked; the other
        // double-byte rows are worked out from the text alone and run everywhere.
        if (c.dbcsFiles && !m_dbcsFiles) {
            std::printf("[ SKIPPED  ] %s: this Wine prefix cannot store double-byte file names\n", c.name);
            continue;
        }
        CPathNames names(ResolveShortcut);
        std::string text = Fill(c.text, d.Path(), e.Path(), cwd);
        names.ParseText(text.c_str(), c.flags);
        std::vector<std::string> expected;
        for (const std::string& p : c.expected) expected.push_back(Fill(p, d.Path(), e.Path(), cwd));
        std::vector<std::string> got = Paths(names, c.flags);
        // Only the result is sorted, so a row marked sorted must list its expected paths in
        // ascending order.
        if (c.sorted) std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << "text: " << text;
    }
}

TEST_F(PathTextTest, NamesAreStoredRelativeToTheBaseFolder) {
    CPathNames names(ResolveShortcut);
    // The / binds tighter than the +, so the text reads D\a.txt; b.txt; E\x.doc.
    CString text = (d / "a.txt; b.txt; " + e / "x.doc").c_str();
    names.ParseText(text, FEF_OPEN | FEF_MULTI);
    EXPECT_STREQ(names.m_strBaseFolder, (d.Path() + "\\").c_str());
    // Names in the base folder are stored without it; one from another folder keeps its full path.
    EXPECT_EQ(Names(names), (std::vector<std::string>{"a.txt", "b.txt", e / "x.doc"}));
    // Folder mode has no base folder; reparsing starts afresh.
    names.ParseText(d.Path().c_str(), FEF_FOLDER);
    EXPECT_STREQ(names.m_strBaseFolder, "");
    EXPECT_EQ(names.m_lstNames.GetCount(), 1);
    names.ParseText("", FEF_FOLDER);
    EXPECT_EQ(names.m_lstNames.GetCount(), 0);
}

TEST_F(PathTextTest, HostileTextsAreHandled) {
    CPathNames names(ResolveShortcut);
    names.ParseText(nullptr, FEF_OPEN);
    EXPECT_EQ(names.GetFirstPathPos(), nullptr);
    // A name longer than any path: kept as written, never overflowing a buffer.
    std::string longName = d.Path() + std::string("\\") + std::string(400, 'n') + ";b";
    // With 400 letters the first name is well past MAX_PATH (260), yet it must neither be dropped
    // nor swallow the "b" after the separator.
    names.ParseText(longName.c_str(), FEF_OPEN | FEF_MULTI);
    EXPECT_EQ(names.m_lstNames.GetCount(), 2);
    for (POSITION pos = names.GetFirstPathPos(); pos;) EXPECT_FALSE(names.GetNextPath(pos, FEF_OPEN).IsEmpty());
    // A lone lead byte at the end and separators made of trail bytes.
    names.ParseText("\x81", FEF_OPEN);
    // A lead byte with nothing after it still counts as one name; the parser must not step over
    // the terminating null in search of a trail byte.
    EXPECT_EQ(names.m_lstNames.GetCount(), 1);
    // A null position is a valid argument: it gives an empty string.
    POSITION none = nullptr;
    EXPECT_STREQ(names.GetNextPath(none, FEF_OPEN), "");
}

// In each row the four parts joined together give the path back. The extension starts at the last
// dot of the file name, so C:a.b.c splits into "a.b" and ".c", while the dot in C:\d.x\noext
// belongs to the folder and leaves the extension empty. A 0x5C that is a trail byte is part of its
// character and does not separate folders.
TEST(PathTextHelpers, SplitAndTestPaths) {
    struct Case {
        const char* path;
        const char *drive, *dir, *fname, *ext;
    } cases[] = {
        {"C:\\D\\a.txt", "C:", "\\D\\", "a", ".txt"},
        {"a", "", "", "a", ""},
        {"C:a.b.c", "C:", "", "a.b", ".c"},
        {"\\\\srv\\share\\f", "", "\\\\srv\\share\\", "f", ""},
        {"C:\\d.x\\noext", "C:", "\\d.x\\", "noext", ""},
        {"C:\\\x81\x5C\\\x81\x5C.txt", "C:", "\\\x81\x5C\\", "\x81\x5C", ".txt"},
        {"C:\\x\x81\x5C", "C:", "\\", "x\x81\x5C", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CString drive, dir, fname, ext;
        pathtext::SplitPath(c.path, &drive, &dir, &fname, &ext);
        EXPECT_STREQ(drive, c.drive);
        EXPECT_STREQ(dir, c.dir);
        EXPECT_STREQ(fname, c.fname);
        EXPECT_STREQ(ext, c.ext);
    }
    EXPECT_TRUE(pathtext::IsShortcutName("a.LnK"));
    EXPECT_TRUE(pathtext::IsShortcutName("x.PIF"));
    // Without a dot the whole text is the name, so there is no extension to match.
    EXPECT_FALSE(pathtext::IsShortcutName("lnk"));
    EXPECT_FALSE(pathtext::IsShortcutName(nullptr));
    EXPECT_TRUE(pathtext::IsAbsoluteName("\\x"));
    // A drive or a leading backslash is enough to count as absolute, even though C:x still depends
    // on the drive's current folder.
    EXPECT_TRUE(pathtext::IsAbsoluteName("C:x"));
    EXPECT_FALSE(pathtext::IsAbsoluteName("x"));
    EXPECT_FALSE(pathtext::IsAbsoluteName("sub\\x"));
}

}  // namespace
