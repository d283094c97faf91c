/*
 * Splits a command line into tokens and turns a token into a VARIANT. Quoting and typing meet in
 * the str: prefix, which Tokenize adds, TextOf strips and ParseArgument reads as text whatever
 * follows it.
 */
#include "host/HostScript.h"

#include "host/HostText.h"

#include <cstdlib>

namespace {

// The whole text has to be a number. Base 0 takes C notation, so 0x10 is 16, 010 is 8 and 12a is
// no integer.
bool IsInteger(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    std::strtol(text.c_str(), &end, 0);
    return end && *end == '\0';
}

}  // namespace

Tokens Tokenize(const std::string& line) {
    Tokens tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size()) break;
        std::string token;
        if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            // An unclosed quote takes the rest of the line. A quote opens a token only at its
            // start: a"b c" splits into a"b and c".
            token = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? line.size() : end + 1;
            // The prefix keeps quoted digits text: "42" gives a BSTR, while a bare 42 gives a
            // long.
            tokens.push_back("str:" + token);
            continue;
        }
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') token += line[i++];
        tokens.push_back(token);
    }
    return tokens;
}

std::string TextOf(const std::string& token) { return token.rfind("str:", 0) == 0 ? token.substr(4) : token; }

// Words and prefixes are tested before plain integers and text. The text branches allocate a BSTR,
// so the caller has to clear the VARIANT.
void ParseArgument(const std::string& token, VARIANT* out) {
    ::VariantInit(out);
    auto rest = [&](size_t n) { return token.substr(n); };
    if (token == "null") {
        V_VT(out) = VT_BSTR;
        V_BSTR(out) = nullptr;
    } else if (token == "empty") {
        V_VT(out) = VT_EMPTY;
    } else if (token.rfind("long:", 0) == 0) {
        V_VT(out) = VT_I4;
        V_I4(out) = std::strtol(rest(5).c_str(), nullptr, 0);
    } else if (token.rfind("bool:", 0) == 0) {
        V_VT(out) = VT_BOOL;
        V_BOOL(out) = std::strtol(rest(5).c_str(), nullptr, 0) ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (token.rfind("real:", 0) == 0) {
        V_VT(out) = VT_R8;
        V_R8(out) = std::strtod(rest(5).c_str(), nullptr);
    } else if (token.rfind("big:", 0) == 0) {
        V_VT(out) = VT_BSTR;
        V_BSTR(out) = ::SysAllocString(Widen(std::string(std::strtoul(rest(4).c_str(), nullptr, 0), 'a')).c_str());
    } else if (token.rfind("str:", 0) == 0) {
        V_VT(out) = VT_BSTR;
        V_BSTR(out) = ::SysAllocString(Widen(rest(4)).c_str());
    } else if (IsInteger(token)) {
        V_VT(out) = VT_I4;
        V_I4(out) = std::strtol(token.c_str(), nullptr, 0);
    } else {
        V_VT(out) = VT_BSTR;
        V_BSTR(out) = ::SysAllocString(Widen(token).c_str());
    }
}
