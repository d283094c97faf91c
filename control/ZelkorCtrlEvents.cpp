// The events a page turns on with SetEventMask: each from the panel's record of its kind.
// The panel sends a record only when its bit is set, so every record here is fired.
#include "control/ZelkorCtrl.h"

#include "control/ZelkorDispIds.h"
#include "framework/Com.h"

#include <cstdint>
#include <cstring>

namespace {

template <class T>
const T* RecordOf(const HostNotifyRecord& record) {
    return reinterpret_cast<const T*>(static_cast<std::intptr_t>(record.lValue));
}

// A text field of a record as a BSTR, read only up to the field's end.
template <std::size_t N>
CBstr TextOf(const char (&field)[N]) {
    char text[N + 1] = {};
    std::memcpy(text, field, N);
    return CBstr(BstrFromAnsi(text));
}

void PutText(VARIANT& v, const CBstr& text) {
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = text.get();
}

void PutLong(VARIANT& v, long value) {
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
}

void PutDouble(VARIANT& v, double value) {
    V_VT(&v) = VT_R8;
    V_R8(&v) = value;
}

}  // namespace

void CZelkorCtrl::FireAddedEvent(const HostNotifyRecord& record) {
    VARIANT args[5];
    switch (record.nKind) {
    case HNK_PROGRESS: {
        const auto* progress = RecordOf<HostProgressRecord>(record);
        if (!progress) return;
        CBstr name = TextOf(progress->szItemName);
        PutText(args[0], name);
        PutLong(args[1], progress->nFileSent);
        PutLong(args[2], progress->nFileSize);
        PutDouble(args[3], static_cast<double>(progress->llRunSent));
        PutDouble(args[4], static_cast<double>(progress->llRunTotal));
        FireEvent(DISPID_ZELKOR_UPLOADPROGRESS, args, 5);
        return;
    }
    case HNK_FILEFAILURE: {
        const auto* failure = RecordOf<HostFailureRecord>(record);
        if (!failure) return;
        CBstr name = TextOf(failure->szItemName);
        CBstr text = TextOf(failure->szText);
        PutText(args[0], name);
        PutLong(args[1], failure->nReason);
        PutText(args[2], text);
        PutLong(args[3], failure->nDetail);
        FireEvent(DISPID_ZELKOR_UPLOADFILEFAILED, args, 4);
        return;
    }
    case HNK_REFUSED: {
        const auto* refused = RecordOf<HostRefusedRecord>(record);
        if (!refused) return;
        CBstr name = TextOf(refused->szName);
        PutText(args[0], name);
        PutLong(args[1], refused->nWhy);
        FireEvent(DISPID_ZELKOR_FILEREFUSED, args, 2);
        return;
    }
    case HNK_SUMMARY: {
        const auto* summary = RecordOf<HostSummaryRecord>(record);
        if (!summary) return;
        PutLong(args[0], summary->nSent);
        PutLong(args[1], summary->nFailed);
        PutLong(args[2], summary->nSkipped);
        PutDouble(args[3], static_cast<double>(summary->llBytes));
        PutDouble(args[4], summary->nMilliseconds / 1000.0);
        FireEvent(DISPID_ZELKOR_UPLOADSUMMARY, args, 5);
        return;
    }
    default:
        return;
    }
}
