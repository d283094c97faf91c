#include "engine/SSClientUpdate.h"

#include "engine/FileBlockReader.h"
#include "engine/UploadClient.h"
#include "engine/UploadFailure.h"
#include "engine/UploadNotify.h"
#include "framework/String.h"
#include "engine/UploadRecords.h"
#include "framework/Trace.h"

#include <cstdarg>
#include <cstring>
#include <memory>

namespace {
// "connecting to the server [%s:%d] failed"
const char kConnectFailed[] =
    "[CSSClientUpdate]\xC1\xAC\xBD\xD3\xB7\xFE\xCE\xF1\xC6\xF7:[%s:%d]\xCA\xA7\xB0\xDC!\r\n";
const char kFileFailed[] = "\xB7\xA2\xCB\xCD\xCE\xC4\xBC\xFE:%s\xCA\xA7\xB0\xDC";     // "sending file %s failed"
const char kFileDone[] = "\xB7\xA2\xCB\xCD\xCE\xC4\xBC\xFE:%s\xB3\xC9\xB9\xA6";       // "sending file %s succeeded"
const char kFileInterrupted[] =  // "sending file %s interrupted"
    "####\xB7\xA2\xCB\xCD\xCE\xC4\xBC\xFE:%s\xD6\xD0\xB6\xCF\xB3\xC9\xB9\xA6####";
const char kFileSkipped[] =  // "sending file %s skipped"
    "####\xB7\xA2\xCB\xCD\xCE\xC4\xBC\xFE:%s\xC8\xA1\xCF\xFB\xB3\xC9\xB9\xA6####";
const int kLogLevel = 1;

const char* ResultName(int result) {
    switch (result) {
    case UPRES_DONE:
        return "stored";
    case UPRES_INTERRUPTED:
        return "interrupted";
    case UPRES_SKIPPED:
        return "skipped";
    case UPRES_IN_DOUBT:
        return "in doubt";
    default:
        return "failed";
    }
}

// The reason of a local file that could not be opened, from the system's error code.
UploadFailure FailureOfOpenError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return UPFAIL_FILE_VANISHED;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return UPFAIL_FILE_LOCKED;
    default:
        return UPFAIL_FILE_UNREADABLE;
    }
}

}  // namespace

CSSClientUpdate::CSSClientUpdate(ILogSink* log, HWND panel)
    : m_pLog(log), m_hPanel(panel) {}

CSSClientUpdate::~CSSClientUpdate() {
    // The thread polls the cancel event, so it has to be gone before the event is closed.
    if (m_hThread) Stop();
}

bool CSSClientUpdate::Start() {
    if (!IsIdle()) return false;
    m_cancel.Reset();
    return CWorkerThread::Start();
}

void CSSClientUpdate::SetServer(const char* address, int port) {
    std::memset(m_szServerIP, 0, sizeof m_szServerIP);
    if (address) std::strncpy(m_szServerIP, address, kServerAddressChars);
    m_nServerPort = port;
}

void CSSClientUpdate::Run() {
    m_bRunConnected = false;
    m_lItemInHand = -1;
    if (WaitForStop()) return;

    auto client = std::make_unique<CUploadClient>(m_hPanel, &m_cancel);
    client->SetTimeouts(m_timeouts);
    if (!client->Connect(m_szServerIP, m_nServerPort)) {
        Log(kConnectFailed, m_szServerIP, m_nServerPort);
        EndForConnect();
        return;
    }
    m_bRunConnected = true;
    Notify(UPN_SERVERSTATUS, 1);

    int askFlag = 1;
    UploadItem item{};
    // Each question starts from the "nothing left" answer, so a panel that does not answer
    // (its window is gone) ends the run instead of getting the same item sent forever.
    item.nIndex = -1;
    Notify(UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&item));
    while (item.nIndex != -1) {
        const LPARAM index = item.nIndex;
        m_lItemInHand = index;
        if (m_cancel.Poll()) {
            RunOver();
            if (TraceOn()) Trace("run", "run stopped in item %ld", static_cast<long>(index));
            Notify(UPN_RUNINTERRUPTED, index);
            return;
        }
        // The last file's failure closed the connection: this one goes over a new one.
        if (!client->IsConnected() && !Reconnect(*client)) {
            NotifyFailure(index, client->GetFailure());  // the item in hand: why it was not sent
            EndForConnect();
            return;
        }
        item.szPath[sizeof item.szPath - 1] = '\0';
        const CString serverName = ItemNameOf(item);

        int result = UPRES_FAILED;
        UploadFailureCause failure;
        bool connectFailed = false;
        {
            CFileBlockReader reader;
            if (reader.Open(item.szPath)) {
                result = client->SendFile(reader, serverName, &askFlag, m_nTag);
                failure = client->GetFailure();
                if (result == UPRES_IN_DOUBT)
                    result = SettleInDoubt(*client, item.szPath, serverName, &askFlag, &failure, &connectFailed);
            } else {
                const DWORD error = reader.GetLastErrorCode();
                failure = UploadFailureCause{FailureOfOpenError(error), static_cast<std::int32_t>(error)};
                NotifyAsync(UPN_OPENFAILED, index);
            }
        }

        if (TraceOn())
            Trace("run", "file \"%s\" (item %ld): %s, reason %d detail %d", serverName.GetString(),
                  static_cast<long>(index), ResultName(result), failure.nReason, failure.nDetail);
        // Past its log line the item's one result notification is under way.
        switch (result) {
        case UPRES_DONE:
            Log(kFileDone, serverName.GetString());
            m_lItemInHand = -1;
            Notify(UPN_FILESUCCEEDED, index);
            break;
        case UPRES_INTERRUPTED:
            Log(kFileInterrupted, serverName.GetString());
            m_lItemInHand = -1;
            RunOver();
            if (TraceOn()) Trace("run", "run stopped in item %ld", static_cast<long>(index));
            Notify(UPN_RUNINTERRUPTED, index);
            return;
        case UPRES_SKIPPED:
            Log(kFileSkipped, serverName.GetString());
            m_lItemInHand = -1;
            // The skip itself is posted; its reason is sent, so the panel has it in order.
            NotifyFailure(index, failure);
            NotifyAsync(UPN_FILESKIPPED, index);
            break;
        default:
            Log(kFileFailed, serverName.GetString());
            m_lItemInHand = -1;
            NotifyFailure(index, failure);
            Notify(UPN_FILEFAILED, index);
            break;
        }
        if (connectFailed) {
            EndForConnect();
            return;
        }
        item.nIndex = -1;
        Notify(UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&item));
    }
    // A stop that came while the panel was being asked (it then has no run to hand out
    // from) ends the run as interrupted, not as finished.
    if (m_cancel.Poll()) {
        RunOver();
        if (TraceOn()) Trace("run", "run stopped");
        Notify(UPN_RUNINTERRUPTED, item.nIndex);
        return;
    }
    RunOver();
    if (TraceOn()) Trace("run", "run finished");
    Notify(UPN_RUNFINISHED, 0);
}

bool CSSClientUpdate::Reconnect(CUploadClient& client) {
    if (!client.Connect(m_szServerIP, m_nServerPort)) {
        Log(kConnectFailed, m_szServerIP, m_nServerPort);
        return false;
    }
    Notify(UPN_SERVERSTATUS, 1);
    return true;
}

int CSSClientUpdate::SettleInDoubt(CUploadClient& client, const char* path, const char* serverName, int* pAskFlag,
                                   UploadFailureCause* failure, bool* connectFailed) {
    int result = UPRES_IN_DOUBT;
    for (int attempt = 0; attempt < kSettleAttempts && result == UPRES_IN_DOUBT; ++attempt) {
        // A stop sends nothing more: the file goes back as a stopped one does (the server may
        // hold it; the next run's announce finds out).
        if (m_cancel.Pending()) return UPRES_INTERRUPTED;
        // Until the server answers, the file keeps the reason its end reply did not come for.
        if (!Reconnect(client)) {
            *connectFailed = true;
            return UPRES_FAILED;
        }
        CFileBlockReader reader;
        if (!reader.Open(path)) return UPRES_FAILED;
        result = client.SettleInDoubt(reader, serverName, pAskFlag, m_nTag);
        *failure = client.GetFailure();
    }
    return result == UPRES_IN_DOUBT ? UPRES_FAILED : result;
}

void CSSClientUpdate::EndForConnect() {
    RunOver();
    Notify(UPN_CONNECTFAILED, 0);
}

void CSSClientUpdate::OnRunFailed() noexcept {
    RunOver();
    if (!m_bRunConnected) {
        Notify(UPN_CONNECTFAILED, 0);
        return;
    }
    if (m_lItemInHand != -1) {
        NotifyFailure(m_lItemInHand, UploadFailureCause{UPFAIL_INTERNAL, 0});
        Notify(UPN_FILEFAILED, m_lItemInHand);
    }
    Notify(UPN_RUNFINISHED, 0);
}

void CSSClientUpdate::Log(const char* format, ...) {
    if (!m_pLog) return;
    CString line;
    va_list args;
    va_start(args, format);
    line.FormatV(format, args);
    va_end(args);
    m_pLog->Log(kLogLevel, line);
}

LRESULT CSSClientUpdate::Notify(UINT code, LPARAM arg) const {
    return ::SendMessageA(m_hPanel, WM_UPLOAD_NOTIFY, code, arg);
}

void CSSClientUpdate::NotifyFailure(LPARAM index, const UploadFailureCause& cause) const {
    UploadFailureRecord record{static_cast<std::int32_t>(index), cause.nReason, cause.nDetail};
    Notify(UPN_FILEFAILURE, reinterpret_cast<LPARAM>(&record));
}

void CSSClientUpdate::NotifyAsync(UINT code, LPARAM arg) const {
    ::PostMessageA(m_hPanel, WM_UPLOAD_NOTIFY, code, arg);
}
