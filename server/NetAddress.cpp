/*
 * Turns address text and socket addresses into one 16-byte form and tests whether an address lies
 * in a range. IPv4 is stored behind the mapped prefix, so comparisons and range tests need no case
 * for the family. ParseAddressRange builds on ParseNumericAddress and counts its prefix over all
 * 128 bits, the form that Contains hands to PrefixMatches.
 */
#include "server/NetAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace zelkor {
namespace {

constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

void SetV4(CNetAddress& address, const void* four) {
    std::memcpy(address.bytes.data(), kMappedPrefix, 12);
    std::memcpy(address.bytes.data() + 12, four, 4);
}

// Compares the whole bytes first, then the leading bits of the next one. With 100 bits that is 12
// bytes and the mask 0xF0 on byte 12; with 128 the early return keeps byte 16, past the end, from
// being read.
bool PrefixMatches(const CNetAddress& a, const CNetAddress& b, int bits) {
    int whole = bits / 8, rest = bits % 8;
    if (std::memcmp(a.bytes.data(), b.bytes.data(), static_cast<std::size_t>(whole)) != 0) return false;
    if (rest == 0) return true;
    std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
    return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

// Digits only, so signs and spaces are refused, and at most three of them, so the sum cannot
// overflow. value may be changed even when the result is false.
bool ParseLength(const std::string& text, int high, int& value) {
    if (text.empty() || text.size() > 3) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= high;
}

}  // namespace

bool CNetAddress::IsV4() const { return std::memcmp(bytes.data(), kMappedPrefix, 12) == 0; }

std::string CNetAddress::Text() const {
    char text[INET6_ADDRSTRLEN] = "?";
    if (IsV4())
        ::inet_ntop(AF_INET, bytes.data() + 12, text, sizeof text);
    else
        ::inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    return text;
}

bool ParseNumericAddress(const std::string& text, CNetAddress& address) {
    std::string bare = text;
    // The server prints IPv6 addresses in brackets ("[::1]:10001"), so it takes them back so.
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
        bare = bare.substr(1, bare.size() - 2);
        if (bare.find(':') == std::string::npos) return false;
    }
    unsigned char buffer[16];
    if (::inet_pton(AF_INET, bare.c_str(), buffer) == 1 && bare == text) {
        SetV4(address, buffer);
        return true;
    }
    if (::inet_pton(AF_INET6, bare.c_str(), buffer) == 1) {
        std::memcpy(address.bytes.data(), buffer, 16);
        return true;
    }
    return false;
}

CNetAddress AddressOf(const sockaddr_storage& address) {
    CNetAddress result;
    // Any family but AF_INET is read as IPv6, so the caller must pass one of the two.
    if (address.ss_family == AF_INET)
        SetV4(result, &reinterpret_cast<const sockaddr_in&>(address).sin_addr);
    else
        std::memcpy(result.bytes.data(), &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, 16);
    return result;
}

bool CAddressRange::Contains(const CNetAddress& address) const { return PrefixMatches(base, address, prefixBits); }

bool ParseAddressRange(const std::string& text, CAddressRange& range, std::string& error) {
    std::size_t slash = text.find('/');
    std::string addressText = text.substr(0, slash);
    CAddressRange result;
    // An empty text already fails the parse, so front() is not reached on an empty string.
    if (!ParseNumericAddress(addressText, result.base) || addressText.front() == '[') {
        error = "not a numeric IPv4 or IPv6 address or range: " + text;
        return false;
    }
    const bool v4 = result.base.IsV4();
    int length = v4 ? 32 : 128;
    if (slash != std::string::npos && !ParseLength(text.substr(slash + 1), v4 ? 32 : 128, length)) {
        error = "bad prefix length in " + text + " (0 to " + (v4 ? "32" : "128") + ")";
        return false;
    }
    result.prefixBits = v4 ? 96 + length : length;
    CNetAddress masked;
    for (int bit = 0; bit < result.prefixBits; ++bit) {
        const std::uint8_t flag = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        masked.bytes[bit / 8] |= result.base.bytes[bit / 8] & flag;
    }
    if (!(masked == result.base)) {
        error = "host bits set in " + text + " (the range starts at " + masked.Text() + ")";
        return false;
    }
    range = result;
    return true;
}

}  // namespace zelkor
