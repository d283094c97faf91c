// What the panel tells its host. The panel's parent window (the control) receives
// WM_HOST_NOTIFY with a heap HostNotifyRecord in lParam; the receiver owns the record (and,
// for a file result, the FileResultRecord it points to) and frees both with delete.
#pragma once

#include "panel/UploadRecords.h"

#include <windows.h>

#include <cstdint>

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

// What the receiver does with a record once it has used it (null is ignored).
inline void DeleteHostNotifyRecord(HostNotifyRecord* record) {
    if (!record) return;
    if (record->nKind == HNK_FILERESULT)
        delete reinterpret_cast<FileResultRecord*>(static_cast<std::intptr_t>(record->lValue));
    delete record;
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
