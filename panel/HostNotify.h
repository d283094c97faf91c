// What the panel tells its host. The panel's parent window (the control) receives
// WM_HOST_NOTIFY with a heap HostNotifyRecord in lParam; the receiver owns the record (and,
// for a file result, the FileResultRecord it points to) and takes it with
// TakeHostNotifyRecord.
#pragma once

#include "engine/UploadFailure.h"
#include "engine/UploadRecords.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

const UINT WM_HOST_NOTIFY = WM_USER + 2000;

enum HostNotifyKind : int32_t {
    HNK_FILERESULT = 255,     // lValue: FileResultRecord*, allocated with new
    HNK_RUNFINISHED = 256,    // lValue: 1 when no eligible item failed, else 0
    HNK_SERVERSTATUS = 257,   // lValue: 1 connected, 0 not
    HNK_TYPECHANGED = 258,    // lValue: the new upload type 1, 2 or 3
    // Only with their bit of the host's event mask (below):
    HNK_PROGRESS = 259,       // lValue: HostProgressRecord*, allocated with new
    HNK_FILEFAILURE = 260,    // lValue: HostFailureRecord*, allocated with new
    HNK_REFUSED = 261,        // lValue: HostRefusedRecord*, allocated with new
    HNK_SUMMARY = 262,        // lValue: HostSummaryRecord*, allocated with new
};

// The host's event mask: each bit turns on one kind of notification beyond the four above.
// 0, the default, gives exactly those four.
enum HostEventMask : long {
    HEM_PROGRESS = 1,     // byte progress of the file being sent and of the run
    HEM_FILEFAILURE = 2,  // the reason of every file that ends without being stored
    HEM_REFUSED = 4,      // every file (or folder) the panel refuses when it is added
    HEM_SUMMARY = 8,      // the counts of a run at its end
    HEM_ALL = 15,
};

// The records of the additions, laid out for a native host that reads them by offset
// (docs/embedding.md): the 64-bit fields first, no padding inside.
// Byte progress: at most 10 a second per file, and always when a file's last byte is sent.
struct HostProgressRecord {
    std::int64_t llRunSent;   // bytes of the run the network has taken
    std::int64_t llRunTotal;  // bytes of every file of the run
    std::int32_t nFileSent;   // bytes of the file the network has taken
    std::int32_t nFileSize;
    char szItemName[260];
};
static_assert(offsetof(HostProgressRecord, nFileSent) == 16 && offsetof(HostProgressRecord, szItemName) == 24,
              "progress record layout");

// A file that ended without being stored: failed, skipped or stopped.
struct HostFailureRecord {
    std::int32_t nReason;  // UPFAIL_*
    std::int32_t nDetail;  // the server's status, the system's error code, or 0
    char szItemName[260];
    char szText[128];      // the reason in words (code page 936)
};
static_assert(offsetof(HostFailureRecord, szText) == 268, "failure record layout");

// Why the panel did not take a file when it was added.
enum HostRefusal : std::int32_t {
    HRF_FILTER = 1,       // its extension is not in the accepted list (or it has none, or the list is empty)
    HRF_FILE_LIMIT = 2,   // larger than the per-file limit (or 2 GiB and more)
    HRF_TOTAL_LIMIT = 3,  // not refused: kept, but the list is now at or beyond the total limit
    HRF_EMPTY = 4,        // 0 bytes
    HRF_DUPLICATE = 5,    // a waiting or failed item of the list has the same name
    HRF_DEPTH = 6,        // a folder deeper than the depth limit (the name is the folder's)
    HRF_UNREADABLE = 7,   // its size could not be read (no such file, no access)
    HRF_NOT_A_FOLDER = 8, // an empty path or a drive root: nothing was added from it
};

// The refused file as its item name would be (a.txt, course\sub\a.txt), a folder the same way.
struct HostRefusedRecord {
    std::int32_t nWhy;  // HRF_*
    char szName[260];
};
static_assert(offsetof(HostRefusedRecord, szName) == 4, "refused record layout");

// The counts of a run at its end (finished, or stopped by the page or the user).
struct HostSummaryRecord {
    std::int64_t llBytes;  // bytes of the files stored
    std::int32_t nSent;
    std::int32_t nFailed;
    std::int32_t nSkipped;
    std::int32_t nMilliseconds;  // from the start of the run to its end
};
static_assert(sizeof(HostSummaryRecord) == 24, "summary record layout");

struct HostNotifyRecord {
    int32_t nKind;
    int32_t lValue;
};
static_assert(sizeof(HostNotifyRecord) == 8, "two 32-bit fields");

// The owner of a record, for the panel until it is sent and for the receiver once it has
// it: frees the record and the record of its kind that it points to.
struct HostNotifyRecordFree {
    void operator()(HostNotifyRecord* record) const noexcept {
        switch (record->nKind) {
        case HNK_FILERESULT: delete Attached<FileResultRecord>(record); break;
        case HNK_PROGRESS: delete Attached<HostProgressRecord>(record); break;
        case HNK_FILEFAILURE: delete Attached<HostFailureRecord>(record); break;
        case HNK_REFUSED: delete Attached<HostRefusedRecord>(record); break;
        case HNK_SUMMARY: delete Attached<HostSummaryRecord>(record); break;
        default: break;
        }
        delete record;
    }
    template <class T>
    static T* Attached(const HostNotifyRecord* record) {
        return reinterpret_cast<T*>(static_cast<std::intptr_t>(record->lValue));
    }
};
using HostNotifyRecordPtr = std::unique_ptr<HostNotifyRecord, HostNotifyRecordFree>;

// Takes over the record a WM_HOST_NOTIFY carries (null is fine).
inline HostNotifyRecordPtr TakeHostNotifyRecord(LPARAM lParam) {
    return HostNotifyRecordPtr(reinterpret_cast<HostNotifyRecord*>(lParam));
}

// Types of the host's native callback, void __stdcall (long lType, long lValue, long lParam).
enum HostCallbackType : long {
    HCB_FILERESULT = 1,
    HCB_RUNFINISHED = 2,
    HCB_SERVERSTATUS = 3,
    HCB_TYPECHANGED = 4,
    // Only with their bit of the event mask, and only in the synchronous mode: lValue is the
    // address of the record, valid during the call.
    HCB_PROGRESS = 5,     // HostProgressRecord*
    HCB_FILEFAILURE = 6,  // HostFailureRecord*
    HCB_REFUSED = 7,      // HostRefusedRecord*
    HCB_SUMMARY = 8,      // HostSummaryRecord*
};
using HostCallback = void(__stdcall*)(long lType, long lValue, long lParam);

// The host supplies the colour the panel paints its background with (the control's
// BackColor, used as an RGB value).
class IPanelBackColor {
public:
    virtual COLORREF GetPanelBackColor() const = 0;

protected:
    ~IPanelBackColor() = default;
};
