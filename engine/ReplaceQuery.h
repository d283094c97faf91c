// ReplaceQuery: what the upload client tells the panel with UPN_ASKREPLACE when the server
// already has the file, and the answers the question may give.
#pragma once

#include <cstddef>
#include <cstdint>

struct ReplaceQuery {
    char szName[260];               // local file name, after the path's last backslash or slash
    std::int32_t tLocalModified;    // seconds since 1970-01-01 UTC; 0 when the status is unknown
    std::int32_t nLocalSize;        // bytes; 0 when the status is unknown
    std::int32_t tServerModified;   // from the announce reply
    std::int32_t nServerSize;       // from the announce reply
};
static_assert(sizeof(ReplaceQuery) == 276, "ReplaceQuery must be 276 bytes");
static_assert(offsetof(ReplaceQuery, tLocalModified) == 260, "tLocalModified");
static_assert(offsetof(ReplaceQuery, nServerSize) == 272, "nServerSize");

// Result of UPN_ASKREPLACE. Any other value is taken as REPLACE_YES.
enum ReplaceAnswer : int {
    REPLACE_NO = 0,        // do not send this file
    REPLACE_YES = 1,       // replace the server's file
    REPLACE_AS_COPY = 2,   // the dialog was closed: the server stores a copy
    REPLACE_ALL = 3,       // replace, and do not ask again in this run
};
