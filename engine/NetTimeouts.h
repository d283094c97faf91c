// How long a run waits on the network before it takes the server as gone. Under the progress
// rule a send or a receive fails only when no byte has moved for dwProgressMs (a connect
// gives up after ConnectMs: as long, at most 15 s), and the end reply, which a server sends
// once the file is durable on its disk, may take up to dwEndReplyMs. The fixed rule is the socket's own: every send
// and receive call is limited to 2000 ms, and a connect waits as long as the system lets it.
// The figures behind the defaults are in docs/embedding.md ("Time-outs and broken
// connections"). Portable: the panel's settings record holds one.
#pragma once

#include <cstdint>

struct NetTimeouts {
    static constexpr std::uint32_t kDefaultProgressMs = 30000;
    static constexpr std::uint32_t kMaxConnectMs = 15000;
    static constexpr std::uint32_t kDefaultEndReplyMs = 60000;
    static constexpr std::uint32_t kMinMs = 1000;
    static constexpr std::uint32_t kMaxProgressMs = 600000;
    static constexpr std::uint32_t kMaxEndReplyMs = 3600000;

    std::uint32_t dwProgressMs = kDefaultProgressMs;  // 0: the fixed rule
    std::uint32_t dwEndReplyMs = kDefaultEndReplyMs;

    bool IsFixed() const { return dwProgressMs == 0; }
    // A connect's limit under the progress rule: SYNs go out again after 1, 3 and 7 s, so
    // 15 s gives a path that just healed four tries.
    std::uint32_t ConnectMs() const { return dwProgressMs < kMaxConnectMs ? dwProgressMs : kMaxConnectMs; }

    // What a page asks for: both 0 for the fixed rule, otherwise each within its range.
    // False (and *out unchanged) for anything else.
    static bool FromRequest(long progressMs, long endReplyMs, NetTimeouts* out) {
        if (progressMs == 0 && endReplyMs == 0) {
            *out = NetTimeouts{0, 0};
            return true;
        }
        if (progressMs < static_cast<long>(kMinMs) || progressMs > static_cast<long>(kMaxProgressMs) ||
            endReplyMs < static_cast<long>(kMinMs) || endReplyMs > static_cast<long>(kMaxEndReplyMs))
            return false;
        *out = NetTimeouts{static_cast<std::uint32_t>(progressMs), static_cast<std::uint32_t>(endReplyMs)};
        return true;
    }
};
