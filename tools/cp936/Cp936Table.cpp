// cp936-table: code page 936 exactly as Windows decodes it, from
// MultiByteToWideChar(936, MB_ERR_INVALID_CHARS).
//   cp936-table dump        prints every valid single byte and every valid two-byte
//                           character as the table server/Cp936Table.inc holds it
//   cp936-table check FILE  compares Windows with FILE on every one- and two-byte string
//                           (valid ones decoded the same, invalid ones refused by both)
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The UTF-16 text of bytes, or an empty result with ok false when Windows refuses them.
std::wstring Decode(const unsigned char* bytes, int size, bool& ok) {
    wchar_t out[8];
    int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes), size, out, 8);
    ok = n > 0;
    return ok ? std::wstring(out, static_cast<std::size_t>(n)) : std::wstring();
}

struct CTable {
    long single[256];        // code unit, or -1
    long pair[256][256];     // code unit for lead, trail; or -1
};

void Dump() {
    _setmode(_fileno(stdout), _O_BINARY);  // the table is an ASCII source file with plain line ends
    std::printf("// Code page 936 as Windows decodes it: MultiByteToWideChar(936, MB_ERR_INVALID_CHARS)\n"
                "// under Wine, written by tools/cp936/cp936-table.exe dump (scripts/gen-cp936-table).\n"
                "// CP936_SINGLE(byte, unit) for a byte that is a character by itself;\n"
                "// CP936_PAIR(lead, trail, unit) for a two-byte character. Anything else is invalid.\n");
    for (int b = 0; b < 256; ++b) {
        unsigned char in[1] = {static_cast<unsigned char>(b)};
        bool ok;
        std::wstring text = Decode(in, 1, ok);
        if (ok && text.size() == 1) std::printf("CP936_SINGLE(0x%02X, 0x%04X)\n", b, static_cast<unsigned>(text[0]));
    }
    for (int lead = 0; lead < 256; ++lead) {
        unsigned char alone[1] = {static_cast<unsigned char>(lead)};
        bool single;
        Decode(alone, 1, single);
        if (single) continue;
        for (int trail = 0; trail < 256; ++trail) {
            unsigned char in[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            bool ok;
            std::wstring text = Decode(in, 2, ok);
            if (ok && text.size() == 1)
                std::printf("CP936_PAIR(0x%02X, 0x%02X, 0x%04X)\n", lead, trail, static_cast<unsigned>(text[0]));
        }
    }
}

bool Load(const char* path, CTable& table) {
    for (long& v : table.single) v = -1;
    for (auto& row : table.pair)
        for (long& v : row) v = -1;
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char line[128];
    unsigned a, b, c;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "CP936_SINGLE(0x%x, 0x%x)", &a, &b) == 2 && a < 256)
            table.single[a] = static_cast<long>(b);
        else if (std::sscanf(line, "CP936_PAIR(0x%x, 0x%x, 0x%x)", &a, &b, &c) == 3 && a < 256 && b < 256)
            table.pair[a][b] = static_cast<long>(c);
    }
    std::fclose(f);
    return true;
}

// What the table says of a string: the server's reading, greedy from the left.
std::wstring Expected(const CTable& table, const unsigned char* bytes, int size, bool& ok) {
    std::wstring text;
    ok = true;
    for (int i = 0; i < size;) {
        if (table.single[bytes[i]] >= 0) {
            text += static_cast<wchar_t>(table.single[bytes[i]]);
            ++i;
        } else if (i + 1 < size && table.pair[bytes[i]][bytes[i + 1]] >= 0) {
            text += static_cast<wchar_t>(table.pair[bytes[i]][bytes[i + 1]]);
            i += 2;
        } else {
            ok = false;
            return std::wstring();
        }
    }
    return text;
}

int Check(const char* path) {
    static CTable table;
    if (!Load(path, table)) {
        std::fprintf(stderr, "cp936-table: cannot read %s\n", path);
        return 2;
    }
    long compared = 0, differ = 0;
    auto compare = [&](const unsigned char* in, int size) {
        bool windowsOk, tableOk;
        std::wstring windows = Decode(in, size, windowsOk);
        std::wstring expected = Expected(table, in, size, tableOk);
        ++compared;
        if (windowsOk == tableOk && windows == expected) return;
        if (++differ <= 20)
            std::printf("differs: %02X%s%02X windows %s table %s\n", in[0], size > 1 ? " " : "", size > 1 ? in[1] : 0,
                        windowsOk ? "valid" : "invalid", tableOk ? "valid" : "invalid");
    };
    for (int a = 0; a < 256; ++a) {
        unsigned char one[1] = {static_cast<unsigned char>(a)};
        compare(one, 1);
        for (int b = 0; b < 256; ++b) {
            unsigned char two[2] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b)};
            compare(two, 2);
        }
    }
    std::printf("%ld strings compared, %ld differ\n", compared, differ);
    return differ == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "dump") == 0) {
        Dump();
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) return Check(argv[2]);
    std::fprintf(stderr, "usage: cp936-table dump | cp936-table check FILE\n");
    return 2;
}
