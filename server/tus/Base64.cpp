/*
 * Checks the form of base64 text strictly before OpenSSL decodes it, and maps the URL-safe
 * alphabet to and from the standard one around the same routines.
 */
#include "server/tus/Base64.h"

#include <openssl/evp.h>

#include <vector>

namespace zelkor {

bool DecodeBase64(const std::string& text, std::string& bytes) {
    if (text.size() % 4 != 0) return false;
    for (char c : text) {
        // EVP_DecodeBlock would trim surrounding white space by itself; here it is refused.
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
                  c == '=';
        if (!ok) return false;
    }
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    // "Z===" counts two pads, but its first '=' is at 1, before 4 - 2, so it is refused.
    if (text.find('=') < text.size() - padding) return false;  // '=' only at the end
    std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
    int n =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return false;
    // EVP_DecodeBlock counts the padding as zero bytes.
    bytes.assign(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n) - padding);
    return true;
}

bool DecodeBase64Url(const std::string& text, std::string& bytes) {
    // One leftover character carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return false;
    std::string standard;
    standard.reserve(text.size() + 2);
    for (char c : text) {
        if (c == '+' || c == '/' || c == '=') return false;
        standard += c == '-' ? '+' : c == '_' ? '/' : c;
    }
    while (standard.size() % 4 != 0) standard += '=';
    return DecodeBase64(standard, bytes);
}

std::string EncodeBase64Url(const std::string& bytes) {
    // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock appends:
    // 4 bytes need 8 + 1.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    std::string text(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

}  // namespace zelkor
