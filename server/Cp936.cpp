#include "server/Cp936.h"

#include <cstdint>

namespace zelkor {
namespace {

// Windows' table, one entry per valid byte or byte pair (generated; see the .inc file).
struct CCp936Table {
    std::uint16_t single[256];         // 0: not a character by itself (except byte 0)
    std::uint16_t pair[128][256];      // [lead - 0x80][trail]; 0: invalid
    bool singleValid[256];

    CCp936Table() : single(), pair(), singleValid() {
#define CP936_SINGLE(byte, unit) single[byte] = (unit), singleValid[byte] = true;
#define CP936_PAIR(lead, trail, unit) pair[(lead) - 0x80][trail] = unit;
#include "server/Cp936Table.inc"
#undef CP936_SINGLE
#undef CP936_PAIR
    }
};

const CCp936Table& Table() {
    static const CCp936Table table;
    return table;
}

void AppendUtf8(std::uint16_t unit, std::string& out) {
    if (unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {
        out += static_cast<char>(0xC0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    }
}

}  // namespace

bool Cp936ToUtf8(const std::string& bytes, std::string& utf8) {
    const CCp936Table& table = Table();
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (table.singleValid[b]) {
            AppendUtf8(table.single[b], out);
            ++i;
            continue;
        }
        std::uint16_t unit = 0;
        if (b >= 0x80 && i + 1 < bytes.size()) unit = table.pair[b - 0x80][static_cast<unsigned char>(bytes[i + 1])];
        if (unit == 0) return false;
        // Windows gives no surrogate for code page 936, so every unit is a whole character.
        AppendUtf8(unit, out);
        i += 2;
    }
    utf8 = std::move(out);
    return true;
}

}  // namespace zelkor
