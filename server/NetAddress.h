// Numeric IPv4 and IPv6 addresses and ranges (CIDR), for --bind, --allow and the tables
// kept per client address. IPv4 is held as an IPv4-mapped IPv6 address (::ffff:a.b.c.d),
// so a range given in either family matches a client seen through a dual-stack socket.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <sys/socket.h>

namespace zelkor {

struct CNetAddress {
    std::array<std::uint8_t, 16> bytes{};
    bool IsV4() const;
    bool operator<(const CNetAddress& other) const { return bytes < other.bytes; }
    bool operator==(const CNetAddress& other) const { return bytes == other.bytes; }
    std::string Text() const;  // "127.0.0.2", "::1"
};

// "127.0.0.1", "::1" or "[::1]"; false for anything else (names, ports, garbage).
bool ParseNumericAddress(const std::string& text, CNetAddress& address);

// The address of a connected peer (AF_INET or AF_INET6).
CNetAddress AddressOf(const sockaddr_storage& address);

struct CAddressRange {
    CNetAddress base;
    int prefixBits = 128;  // over the 128-bit form
    bool Contains(const CNetAddress& address) const;
};

// "10.0.0.0/8", "192.168.1.7" (one address), "fd00::/8", "::1". False, with the reason,
// for a bad address, a bad length or bits set below the length ("10.1.0.0/8").
bool ParseAddressRange(const std::string& text, CAddressRange& range, std::string& error);

}  // namespace zelkor
