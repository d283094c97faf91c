// What the panel tells its host. The panel's parent window (the control) receives
// WM_HOST_NOTIFY with a heap HostNotifyRecord in lParam; the receiver owns the record (and,
// for a file result, the FileResultRecord it points to) and takes it with
// TakeHostNotifyRecord.
#pragma once

#include "engine/UploadRecords.h"

#include <windows.h>

#include <cstdint>
#include <memory>

const UINT WM_HOST_NOTIFY = WM_USER + 2000;

enum HostNotifyKind : int32_t {
    HNK_FILERESULT = 255,     // lValue: FileResultRecord*, allocated with new
    HNK_RUNFINISHED = 256,    // lValue: 1 when no eligible item failed, else 0
    HNK_SERVERSTATUS = 257,   // lValue: 1 connected, 0 not
    HNK_TYPECHANGED = 258,    // lValue: the new upload type 1, 2 or 3
};

struct HostNotifyRecord {
    int32_t nKind;
    int32_t lValue;
};
static_assert(sizeof(HostNotifyRecord) == 8, "two 32-bit fields");

// The owner of a record, for the panel until it is sent and for the receiver once it has
// it: frees the record and, for a file result, the FileResultRecord it points to.
struct HostNotifyRecordFree {
    void operator()(HostNotifyRecord* record) const noexcept {
        if (record->nKind == HNK_FILERESULT)
            delete reinterpret_cast<FileResultRecord*>(static_cast<std::intptr_t>(record->lValue));
        delete record;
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
