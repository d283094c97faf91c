// The server's code page 936 decoder against Windows' own table (server/Cp936Table.inc,
// written from MultiByteToWideChar under Wine and checked against it there), read here
// as text: every one- and two-byte string decodes as Windows decodes it, or is refused
// where Windows refuses it.
#include "server/Cp936.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace zelkor;

namespace {

struct CWindowsTable {
    long single[256];
    long pair[256][256];
};

const CWindowsTable& WindowsTable() {
    static CWindowsTable table = [] {
        CWindowsTable t;
        for (long& v : t.single) v = -1;
        for (auto& row : t.pair)
            for (long& v : row) v = -1;
        std::ifstream in(ZELKOR_CP936_TABLE);
        std::string line;
        unsigned a, b, c;
        while (std::getline(in, line)) {
            if (std::sscanf(line.c_str(), "CP936_SINGLE(0x%x, 0x%x)", &a, &b) == 2 && a < 256)
                t.single[a] = b;
            else if (std::sscanf(line.c_str(), "CP936_PAIR(0x%x, 0x%x, 0x%x)", &a, &b, &c) == 3 && a < 256 && b < 256)
                t.pair[a][b] = c;
        }
        return t;
    }();
    return table;
}

std::string Utf8(long unit) {
    std::string out;
    if (unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {
        out += static_cast<char>(0xC0 + (unit >> 6));
        out += static_cast<char>(0x80 + (unit % 64));
    } else {
        out += static_cast<char>(0xE0 + (unit >> 12));
        out += static_cast<char>(0x80 + ((unit >> 6) % 64));
        out += static_cast<char>(0x80 + (unit % 64));
    }
    return out;
}

// Windows reads a string from the left: a byte that is a character by itself, else a pair.
bool Expected(const std::string& bytes, std::string& utf8) {
    const CWindowsTable& t = WindowsTable();
    utf8.clear();
    for (std::size_t i = 0; i < bytes.size();) {
        unsigned char a = static_cast<unsigned char>(bytes[i]);
        if (t.single[a] >= 0) {
            utf8 += Utf8(t.single[a]);
            ++i;
        } else if (i + 1 < bytes.size() && t.pair[a][static_cast<unsigned char>(bytes[i + 1])] >= 0) {
            utf8 += Utf8(t.pair[a][static_cast<unsigned char>(bytes[i + 1])]);
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(Cp936, TheTableHoldsWindowsCodePage936) {
    const CWindowsTable& t = WindowsTable();
    int singles = 0, pairs = 0;
    for (long v : t.single) singles += v >= 0;
    for (auto& row : t.pair)
        for (long v : row) pairs += v >= 0;
    EXPECT_EQ(singles, 129);  // ASCII and 0x80, the euro sign
    EXPECT_EQ(pairs, 126 * 190);
    EXPECT_EQ(t.single[0x80], 0x20AC);
    EXPECT_EQ(t.pair[0xAA][0xA1], 0xE000);  // user-defined areas are private-use characters
    EXPECT_EQ(t.pair[0xFE][0xFE], 0xE4C5);
    EXPECT_EQ(t.pair[0xB0][0xA1], 0x554A);  // the first hanzi of GB 2312
}

TEST(Cp936, DecoderAgreesWithWindowsOnEveryOneAndTwoByteString) {
    long compared = 0, differ = 0;
    auto compare = [&](const std::string& bytes) {
        std::string expected, decoded;
        const bool valid = Expected(bytes, expected);
        const bool accepted = Cp936ToUtf8(bytes, decoded);
        ++compared;
        if (valid == accepted && (!valid || decoded == expected)) return;
        if (++differ <= 10) {
            ADD_FAILURE() << "bytes " << std::hex << (static_cast<unsigned>(bytes[0]) & 0xFF)
                          << (bytes.size() > 1 ? " " : "") << (bytes.size() > 1 ? (static_cast<unsigned>(bytes[1]) & 0xFF) : 0)
                          << ": Windows " << (valid ? "valid" : "invalid") << ", server "
                          << (accepted ? "accepts" : "refuses");
        }
    };
    for (int a = 0; a < 256; ++a) {
        compare(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b) {
            const char two[2] = {static_cast<char>(a), static_cast<char>(b)};
            compare(std::string(two, 2));
        }
    }
    EXPECT_EQ(compared, 256 + 65536);
    EXPECT_EQ(differ, 0);
}
