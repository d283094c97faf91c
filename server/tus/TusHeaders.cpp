/*
 * Turns the values of tus request headers into checked C++ values and formats a time as an HTTP
 * date. The functions share no state, and the parsers report malformed input by returning false.
 * ParseUploadNumber writes its output only on success, while the metadata and checksum parsers may
 * leave theirs partly filled, so those outputs count only after true.
 */
#include "server/tus/TusHeaders.h"

#include "server/tus/Base64.h"

#include <cctype>

namespace zelkor {
namespace {

std::string Trim(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

}  // namespace

bool ParseUploadMetadata(const std::string& header, std::map<std::string, std::string>& values) {
    values.clear();
    std::size_t start = 0;
    // With <=, a trailing comma gets one more pass: for "a," start becomes 2, the size, and the
    // empty pair is refused. With no comma left, start goes past the size and the loop ends.
    while (start <= header.size()) {
        std::size_t comma = header.find(',', start);
        if (comma == std::string::npos) comma = header.size();
        const std::string pair = Trim(header.substr(start, comma - start));
        start = comma + 1;
        if (pair.empty()) {
            // A wholly blank header means no metadata; an empty pair beside a comma is malformed.
            if (comma == header.size() && values.empty() && Trim(header).empty()) return true;
            return false;
        }
        const std::size_t space = pair.find(' ');
        const std::string key = pair.substr(0, space);
        std::string value;
        if (space != std::string::npos && !DecodeBase64(Trim(pair.substr(space + 1)), value)) return false;
        for (unsigned char c : key)
            if (c <= 0x20 || c >= 0x7F || c == ',') return false;
        if (!values.emplace(key, value).second) return false;
    }
    return true;
}

bool ParseUploadNumber(const char* header, std::int64_t& value) {
    if (!header || !*header) return false;
    std::int64_t result = 0;
    for (const char* p = header; *p; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        // Keeps result * 10 + 9 within int64_t: the limit is 922337203685477579, so the largest
        // number accepted is 9223372036854775799.
        if (result > (INT64_MAX - 9) / 10) return false;
        result = result * 10 + (*p - '0');
    }
    value = result;
    return true;
}

bool ParseUploadChecksum(const std::string& header, std::string& algorithm, std::string& digest) {
    const std::size_t space = header.find(' ');
    if (space == std::string::npos || space == 0) return false;
    algorithm = header.substr(0, space);
    for (char& c : algorithm) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return DecodeBase64(Trim(header.substr(space + 1)), digest) && !digest.empty();
}

std::string HttpDate(std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

}  // namespace zelkor
