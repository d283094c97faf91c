// Why a file of a run was not stored: the reasons the worker and the panel give for a failed,
// skipped or stopped file, the record the worker reports one with, and the mapping from the
// server's reply statuses. The numbers are the ones a page reads, so they never change.
// Portable: standard library only.
#pragma once

#include <cstdint>

enum UploadFailure : std::int32_t {
    UPFAIL_NONE = 0,               // the file was stored (or has not ended yet)
    UPFAIL_CONNECT = 1,            // the connection to the server could not be made
    UPFAIL_CONNECTION_LOST = 2,    // the connection was closed or reset during the file
    UPFAIL_TIMEOUT = 3,            // a send or a reply took longer than allowed
    UPFAIL_ACCESS_CODE = 4,        // server status 1: the access code was refused
    UPFAIL_NAME_REFUSED = 5,       // server status 2: the name or the destination path was refused (or is taken)
    UPFAIL_OUT_OF_PLACE = 6,       // server status 3: the server took a packet as out of place
    UPFAIL_TOO_LARGE = 7,          // server status 5: beyond the server's size limit or quota
    UPFAIL_DATA_MISMATCH = 8,      // server status 6: the bytes sent did not match the size announced
    UPFAIL_OUT_OF_SPACE = 9,       // server status 7: the server could not write the file (disk full)
    UPFAIL_SERVER_STATUS = 10,     // any other non-zero status; the detail is the status
    UPFAIL_BAD_REPLY = 11,         // the server answered with a reply of another kind
    UPFAIL_FILE_VANISHED = 12,     // the local file is no longer there; detail: the system's error
    UPFAIL_FILE_LOCKED = 13,       // another program holds the local file; detail: the system's error
    UPFAIL_FILE_UNREADABLE = 14,   // the local file cannot be read; detail: the system's error
    UPFAIL_NAME_TOO_LONG = 15,     // the item name does not fit the packet: nothing was sent
    UPFAIL_NO_SERVER_PATH = 16,    // the destination path is empty or too long: nothing was sent
    UPFAIL_REPLACE_CANCELLED = 17, // the replace question was answered "do not send" (skipped)
    UPFAIL_STOPPED = 18,           // the page stopped the run while the file was being sent
    UPFAIL_UNCHECKED = 19,         // the user took the file out of the run while it was being sent
    UPFAIL_INTERNAL = 20,          // the control's own failure (its worker ended unexpectedly)
};
constexpr std::int32_t UPFAIL_LAST = UPFAIL_INTERNAL;

// A reason with its detail: the server's status, the system's error code, or 0.
struct UploadFailureCause {
    std::int32_t nReason = UPFAIL_NONE;
    std::int32_t nDetail = 0;
};

// One file's reason as the worker reports it (UPN_FILEFAILURE) and the panel keeps it.
struct UploadFailureRecord {
    std::int32_t nIndex;   // the item's nIndex, as in the notification that follows
    std::int32_t nReason;  // UPFAIL_*
    std::int32_t nDetail;  // the server's status, the system's error code, or 0
};
static_assert(sizeof(UploadFailureRecord) == 12, "three 32-bit fields");

// The reason behind a non-zero reply status of zelkor-server (docs/protocol.md).
inline UploadFailure FailureOfServerStatus(std::int32_t status) {
    switch (status) {
    case 1:
        return UPFAIL_ACCESS_CODE;
    case 2:
        return UPFAIL_NAME_REFUSED;
    case 3:
        return UPFAIL_OUT_OF_PLACE;
    case 5:
        return UPFAIL_TOO_LARGE;
    case 6:
        return UPFAIL_DATA_MISMATCH;
    case 7:
        return UPFAIL_OUT_OF_SPACE;
    default:
        return UPFAIL_SERVER_STATUS;
    }
}
