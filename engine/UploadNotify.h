// WM_UPLOAD_NOTIFY: everything the worker thread and its upload client need from the panel,
// and everything they report, travels as this message to the panel's window. wParam is one
// of the codes below, lParam its argument (a value, or the address of a record that lives on
// the worker's stack and is valid only while the panel handles the sent message).
#pragma once

#include "protocol/UploadProtocol.h"

#include <windows.h>

constexpr UINT WM_UPLOAD_NOTIFY = WM_USER + 1000;  // 2024

enum UploadNotifyCode : WPARAM {
    UPN_GETNEXTITEM = 4096,     // sent: UploadItem* to fill; nIndex -1 when none is left
    UPN_BLOCKSENT = 4098,       // sent: byte count of the data block just sent
    UPN_FILESUCCEEDED = 4099,   // sent: nIndex
    UPN_FILEFAILED = 4100,      // sent: nIndex
    UPN_RUNINTERRUPTED = 4101,  // sent: nIndex
    UPN_FILESKIPPED = 4102,     // posted: nIndex
    UPN_GETSERVERPATH = 4103,   // sent: zero-filled 260-byte buffer for the destination path
    UPN_ASKREPLACE = 4104,      // sent: ReplaceQuery*; result is a ReplaceAnswer
    UPN_RUNFINISHED = 4106,     // sent: 0
    UPN_TYPECHANGED = 4107,     // sent by the panel to itself: the new upload type
    UPN_SERVERSTATUS = 4108,    // sent: 1 connected (again), 0 a send or receive failed
    UPN_OPENFAILED = 4109,      // posted: nIndex
    UPN_RELEASEPARAM = 4110,    // a heap block for the panel to free
    UPN_FILEFAILURE = 4111,     // sent: UploadFailureRecord*, right before the UPN_FILEFAILED,
                                // UPN_FILESKIPPED or UPN_CONNECTFAILED it explains
    UPN_CONNECTFAILED = 4112,   // sent: 0; the run's connect, or a new one after a failure, could
                                // not be made: the run is over (the item handed out is not sent)
};

// Size of the destination path buffer of UPN_GETSERVERPATH: the header's path field.
constexpr int UPLOAD_SERVER_PATH_BUFFER = zelkor::UPLOAD_SERVER_PATH_LEN;
