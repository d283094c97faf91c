// The framework wrappers the widgets and the panel use: string list, file search and the
// file dialog's name buffer.
#include "TempFolder.h"

#include "framework/FileDialog.h"
#include "framework/FileFind.h"
#include "framework/StringList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> All(const CStringList& list) {
    std::vector<std::string> out;
    for (POSITION pos = list.GetHeadPosition(); pos;) out.push_back(list.GetNext(pos).GetString());
    return out;
}

TEST(CStringList, PositionsWalkInsertAndRemove) {
    CStringList list(10);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    POSITION b = list.AddTail("b");
    list.AddHead("a");
    POSITION d = list.AddTail("d");
    list.InsertBefore(d, "c");
    list.InsertAfter(d, "e");
    EXPECT_EQ(All(list), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_EQ(list.Find("d"), d);
    EXPECT_EQ(list.Find("d", d), nullptr);
    EXPECT_EQ(list.Find(nullptr), nullptr);
    EXPECT_EQ(list.FindIndex(1), b);
    EXPECT_EQ(list.FindIndex(5), nullptr);
    EXPECT_EQ(list.FindIndex(-1), nullptr);
    list.SetAt(b, "B");
    EXPECT_STREQ(list.GetAt(b), "B");
    list.RemoveAt(b);
    EXPECT_STREQ(list.RemoveHead(), "a");
    EXPECT_STREQ(list.RemoveTail(), "e");
    EXPECT_EQ(All(list), (std::vector<std::string>{"c", "d"}));
    POSITION back = list.GetTailPosition();
    EXPECT_STREQ(list.GetPrev(back), "d");
    EXPECT_STREQ(list.GetAt(back), "c");
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetTailPosition(), nullptr);
}

TEST(CFileFind, WalksMatchesWithTheirPaths) {
    CTempFolder d;
    d.Write("one.txt", "12345");
    d.Write("two.txt", "x");
    d.MakeFolder("dir.txt");
    CFileFind finder;
    std::vector<std::string> files, dirs;
    for (bool found = finder.FindFile((d / "*").c_str()); found; found = finder.FindNextFile()) {
        if (finder.IsDots()) continue;
        (finder.IsDirectory() ? dirs : files).push_back(finder.GetFilePath().GetString());
        EXPECT_EQ(finder.GetLength(), finder.GetFileName() == "one.txt" ? 5 : finder.IsDirectory() ? 0 : 1);
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{d / "one.txt", d / "two.txt"}));
    EXPECT_EQ(dirs, std::vector<std::string>{d / "dir.txt"});
    EXPECT_FALSE(finder.FindFile((d / "*.none").c_str()));
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_STREQ(finder.GetFilePath(), "");
}

TEST(CFileDialog, NameBufferGivesOneOrSeveralPaths) {
    CFileDialog dialog(TRUE, nullptr, "C:\\D\\single.txt", OFN_ALLOWMULTISELECT);
    POSITION pos = dialog.GetStartPosition();
    EXPECT_STREQ(dialog.GetNextPathName(pos), "C:\\D\\single.txt");
    EXPECT_EQ(pos, nullptr);
    const char several[] = "C:\\D\0a.txt\0b.txt\0";
    std::memcpy(dialog.m_ofn.lpstrFile, several, sizeof several);
    std::vector<std::string> paths;
    for (pos = dialog.GetStartPosition(); pos;) paths.push_back(dialog.GetNextPathName(pos).GetString());
    EXPECT_EQ(paths, (std::vector<std::string>{"C:\\D\\a.txt", "C:\\D\\b.txt"}));
    const char root[] = "C:\\\0a.txt\0\0";
    std::memcpy(dialog.m_ofn.lpstrFile, root, sizeof root);
    pos = dialog.GetStartPosition();
    EXPECT_STREQ(dialog.GetNextPathName(pos), "C:\\a.txt");
    dialog.m_ofn.lpstrFile[0] = '\0';
    EXPECT_EQ(dialog.GetStartPosition(), nullptr);
    EXPECT_STREQ(dialog.GetPathName(), "");
}

}  // namespace
