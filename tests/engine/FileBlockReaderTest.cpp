/*
 * Checks a file reader that hands a file out as numbered 64 KiB blocks, working on real files in a
 * temporary folder. The open tests provoke one failure after another on a single reader and
 * compare the text it keeps for the last one. The block tests open a patterned file, map and unmap
 * each block in turn and compare the bytes with the pattern built a second time. The remaining
 * tests ask for blocks out of order and use a reader that has no file.
 */
#include "EngineTestSupport.h"

#include "engine/FileBlockReader.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace enginetest;

namespace {

// "operation[<op>] failed file name[<name>] error cause[": the fixed part of a failure text.
std::string FailureText(const std::string& operation, const std::string& name) {
    // The text stops just after the open bracket of the cause, so a caller can append the exact
    // code and "]", or leave the cause unchecked through StartsWith.
    return "\xB2\xD9\xD7\xF7[" + operation + "]\xCA\xA7\xB0\xDC \xCE\xC4\xBC\xFE\xC3\xFB[" + name +
           "] \xB4\xED\xCE\xF3\xD4\xAD\xD2\xF2[";
}

// Accepts whatever stands as the cause, as long as the head matches and the text is closed by "]".
// The head is not empty, so an empty text fails the comparison first and back() is not reached.
bool StartsWith(const CString& text, const std::string& head) {
    return std::string(text.GetString()).compare(0, head.size(), head) == 0 &&
           std::string(text.GetString()).back() == ']';
}

}  // namespace

TEST(FileBlockReader, OpenFailuresRecordTheirTexts) {
    CTempFolder dir;
    CFileBlockReader reader;

    EXPECT_FALSE(reader.Open(nullptr));
    EXPECT_TRUE(StartsWith(reader.GetLastErrorText(), FailureText("pFileName==NULL", ""))) << reader.GetLastErrorText();

    std::string missing = dir.Path() + "\\missing.bin";
    EXPECT_FALSE(reader.Open(missing.c_str()));
    EXPECT_TRUE(StartsWith(reader.GetLastErrorText(), FailureText("stat\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA", missing)))
        << reader.GetLastErrorText();

    // An empty name fails without a text of its own.
    EXPECT_FALSE(reader.Open(""));
    EXPECT_TRUE(StartsWith(reader.GetLastErrorText(), FailureText("stat\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA", missing)));

    std::string locked = dir.Write("locked.bin", PatternBytes(10));
    // Share mode 0 denies every other open while this handle lives, so the reader finds the file
    // but cannot open it.
    CFileHandle exclusive(::CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(exclusive.valid());
    EXPECT_FALSE(reader.Open(locked.c_str()));
    // 32 is ERROR_SHARING_VIOLATION, the one possible cause here, so the whole text is compared.
    EXPECT_EQ(reader.GetLastErrorText(), CString((FailureText("CreateFile", locked) + "32]").c_str()));

    // Windows cannot map a file of length zero, so the open gets past CreateFile and fails one
    // step later, and the reader must end up closed.
    std::string empty = dir.Write("empty.bin", PatternBytes(0));
    EXPECT_FALSE(reader.Open(empty.c_str()));
    EXPECT_TRUE(StartsWith(reader.GetLastErrorText(), FailureText("CreateFileMapping", empty))) << reader.GetLastErrorText();
    EXPECT_FALSE(reader.IsOpen());
}

TEST(FileBlockReader, RefusesFilesThatTheSizeFieldCannotDescribe) {
    CTempFolder dir;
    std::string big = dir.Path() + "\\big.bin";
    {
        // The inner scope closes this unshared handle before the reader tries the file; otherwise
        // the open would meet a sharing violation instead of the size check.
        CFileHandle file(::CreateFileA(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file.valid());
        LARGE_INTEGER at;
        // 0x80000000 is 2147483648, one more than a signed 32-bit size can hold, so this is the
        // smallest size to be refused.
        at.QuadPart = 0x80000000LL;  // 2 GiB, sparse on the host's file system
        ASSERT_TRUE(::SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN));
        ASSERT_TRUE(::SetEndOfFile(file.get()));
    }
    CFileBlockReader reader;
    EXPECT_FALSE(reader.Open(big.c_str()));
    EXPECT_FALSE(reader.IsOpen());
    // 223 is ERROR_FILE_TOO_LARGE. The literal is split before "2GB" because the digit 2 would
    // otherwise be read as part of the hex escape.
    EXPECT_EQ(reader.GetLastErrorText(),
              CString((FailureText("\xCE\xC4\xBC\xFE\xB4\xF3\xD0\xA1\xB3\xAC\xB9\xFD""2GB", big) + "223]").c_str()));
}

// The parameter is the file size in bytes.
class FileBlockReaderSizes : public ::testing::TestWithParam<int> {};

TEST_P(FileBlockReaderSizes, HandsOutTheFileInBlocks) {
    const int size = GetParam();
    CTempFolder dir;
    std::string path = dir.Write("blocks.bin", PatternBytes(static_cast<std::size_t>(size), 5));
    std::string content = PatternBytes(static_cast<std::size_t>(size), 5);

    CFileBlockReader reader;
    ASSERT_TRUE(reader.Open(path.c_str()));
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.GetSize(), size);
    EXPECT_STREQ(reader.GetFileName(), path.c_str());
    // The division is not rounded up, so an exact multiple has an empty last block: 65536 bytes
    // give a highest number of 1, with block 0 full and block 1 empty, while 65537 bytes give the
    // same number with one byte in block 1.
    EXPECT_EQ(reader.GetMaxNo(), static_cast<std::uint32_t>(size / 65536));

    std::string joined;
    for (std::uint32_t n = 0; n <= reader.GetMaxNo(); ++n) {
        // A start value that no block has shows whether MapBlock really wrote the length.
        std::uint32_t length = 12345;
        const void* view = reader.MapBlock(n, &length);
        std::uint32_t want = static_cast<std::uint32_t>(std::min(65536, size - static_cast<int>(n) * 65536));
        EXPECT_EQ(length, want) << "block " << n;
        // Only the empty last block of an exact multiple may come back as null.
        EXPECT_EQ(view == nullptr, want == 0) << "block " << n;
        if (view) joined.append(static_cast<const char*>(view), length);
        reader.UnmapBlock(view);
    }
    EXPECT_TRUE(joined == content);

    std::uint32_t length = 12345;
    // The first number past the end must give null and also set the length to zero.
    EXPECT_EQ(reader.MapBlock(reader.GetMaxNo() + 1, &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(StartsWith(reader.GetLastErrorText(), FailureText("uFileNo>m_uMaxNo", path)));

    // A second Close must do no harm, and a closed reader answers like one asked past the end.
    reader.Close();
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.MapBlock(0, &length), nullptr);
    EXPECT_EQ(length, 0u);
}

// The last two span several of the reader's window views, ending inside one and at the
// end of one.
INSTANTIATE_TEST_SUITE_P(Sizes, FileBlockReaderSizes,
                         ::testing::Values(1, 65535, 65536, 65537, 3 * 65536 + 10,
                                           static_cast<int>(2 * CFileBlockReader::kWindowBlocks + 3) * 65536 + 10,
                                           static_cast<int>(CFileBlockReader::kWindowBlocks + 1) * 65536));

// Blocks asked for out of order, each given back before the next, still read right.
TEST(FileBlockReader, HandsOutBlocksInAnyOrder) {
    const int blocks = static_cast<int>(3 * CFileBlockReader::kWindowBlocks);
    // The last block is 7 bytes short, 65529 instead of 65536; substr below cuts the expected text
    // at the same place.
    const int size = blocks * 65536 - 7;
    CTempFolder dir;
    std::string path = dir.Write("order.bin", PatternBytes(static_cast<std::size_t>(size), 9));
    std::string content = PatternBytes(static_cast<std::size_t>(size), 9);
    CFileBlockReader reader;
    ASSERT_TRUE(reader.Open(path.c_str()));
    // The order jumps between both ends and the middle, so a view kept from an earlier block
    // cannot serve every later one.
    for (int n : {blocks - 1, 0, 5, blocks / 2, 4, blocks - 2, 1, blocks / 2 - 1}) {
        std::uint32_t length = 0;
        const void* view = reader.MapBlock(static_cast<std::uint32_t>(n), &length);
        ASSERT_NE(view, nullptr) << "block " << n;
        EXPECT_EQ(std::string(static_cast<const char*>(view), length),
                  content.substr(static_cast<std::size_t>(n) * 65536, 65536))
            << "block " << n;
        reader.UnmapBlock(view);
    }
}

TEST(FileBlockReader, CloseIsSafeOnAReaderThatNeverOpened) {
    CFileBlockReader reader;
    reader.Close();
    reader.UnmapBlock(nullptr);
    EXPECT_FALSE(reader.IsOpen());
    // The length pointer may be null as well.
    EXPECT_EQ(reader.MapBlock(0, nullptr), nullptr);
}
