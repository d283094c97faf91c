// CUploadDlg: telling the host. Each notification goes to the host's native callback (if one
// is registered) and, as WM_HOST_NOTIFY with a heap record, to the parent window; in the
// nonsynchronous mode a thread of the panel's own makes the callback calls.
#include "panel/UploadDlg.h"

#include "framework/Guard.h"

#include <cstdint>

namespace {

long AsLong(const void* pointer) { return static_cast<long>(reinterpret_cast<std::intptr_t>(pointer)); }

void CallHost(long function, long type, long value, long param) {
    if (function) reinterpret_cast<HostCallback>(static_cast<std::intptr_t>(function))(type, value, param);
}

}  // namespace

void CUploadDlg::NotifyFileResult(int status, const CString& itemName) {
    auto* forHost = new FileResultRecord{};
    forHost->lStatus = status;
    ::lstrcpynA(forHost->szItemName, itemName, sizeof forHost->szItemName);
    FileResultRecord* previous = m_pLastResult.exchange(new FileResultRecord(*forHost));
    // The notification thread may be reading the previous record right now: keep it until
    // it has let go.
    if (previous && previous == m_pResultInUse.load()) {
        m_retiredResults.push_back(previous);
    } else {
        delete previous;
    }
    ReleaseRetiredResults();
    Deliver(HNK_FILERESULT, AsLong(forHost), HCB_FILERESULT, AsLong(m_pLastResult.load()), m_hEvtFileDone);
}

void CUploadDlg::NotifyRunFinished() {
    const BOOL succeeded = m_bUploadSucc;
    Deliver(HNK_RUNFINISHED, succeeded, HCB_RUNFINISHED, succeeded, m_hEvtRunDone);
}

void CUploadDlg::NotifyServerStatus(long status) {
    m_lServerStatus = status;
    Deliver(HNK_SERVERSTATUS, status, HCB_SERVERSTATUS, status, m_hEvtServerStatus);
}

void CUploadDlg::NotifyTypeChanged() {
    const int type = m_nUploadType;
    Deliver(HNK_TYPECHANGED, type, HCB_TYPECHANGED, type, m_hEvtTypeChanged);
}

void CUploadDlg::Deliver(int32_t kind, int32_t recordValue, long callbackType, long callbackValue, HANDLE event) {
    auto* record = new HostNotifyRecord{kind, recordValue};
    HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (!m_bNonsynchronous) {
        CallHost(m_lFunCB, callbackType, callbackValue, m_lCBParam);
        if (parent && ::IsWindow(parent)) {
            ::SendMessageA(parent, WM_HOST_NOTIFY, 0, reinterpret_cast<LPARAM>(record));
        } else {
            DeleteHostNotifyRecord(record);
        }
        return;
    }
    if (event) ::SetEvent(event);
    if (!parent || !::PostMessageA(parent, WM_HOST_NOTIFY, 0, reinterpret_cast<LPARAM>(record))) DeleteHostNotifyRecord(record);
}

void CUploadDlg::ReleaseRetiredResults() {
    FileResultRecord* inUse = m_pResultInUse.load();
    for (size_t i = 0; i < m_retiredResults.size();) {
        if (m_retiredResults[i] == inUse) {
            ++i;
            continue;
        }
        delete m_retiredResults[i];
        m_retiredResults[i] = m_retiredResults.back();
        m_retiredResults.pop_back();
    }
}

bool CUploadDlg::StartNotifyThread() {
    if (m_hNotifyThread) return true;
    m_hNotifyStop = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!m_hNotifyStop) return false;
    m_hNotifyThread = ::CreateThread(nullptr, 0, &CUploadDlg::NotifyThreadProc, this, CREATE_SUSPENDED, nullptr);
    if (!m_hNotifyThread) {
        ::CloseHandle(m_hNotifyStop);
        m_hNotifyStop = nullptr;
        return false;
    }
    ::ResumeThread(m_hNotifyThread);
    return true;
}

void CUploadDlg::StopNotifyThread() {
    if (m_hNotifyThread && m_hNotifyStop) {
        ::SetEvent(m_hNotifyStop);
        ::WaitForSingleObject(m_hNotifyThread, INFINITE);
    }
    if (m_hNotifyThread) ::CloseHandle(m_hNotifyThread);
    if (m_hNotifyStop) ::CloseHandle(m_hNotifyStop);
    m_hNotifyThread = nullptr;
    m_hNotifyStop = nullptr;
}

DWORD WINAPI CUploadDlg::NotifyThreadProc(LPVOID param) {
    auto* self = static_cast<CUploadDlg*>(param);
    if (!self || !::GetParent(self->m_hWnd)) return 1;
    // The thread has no run of its own: one that throws just ends, as with a lost handle.
    return RunGuarded([&] { return self->NotifyThreadBody(); }, [](GuardFailure) { return DWORD{1}; });
}

DWORD CUploadDlg::NotifyThreadBody() {
    const HANDLE handles[5] = {m_hNotifyStop, m_hEvtFileDone, m_hEvtRunDone, m_hEvtServerStatus, m_hEvtTypeChanged};
    for (;;) {
        DWORD woken = ::WaitForMultipleObjects(5, handles, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0) return 0;
        if (woken == WAIT_FAILED) return 1;  // a handle is gone: waiting again would spin
        const long function = m_lFunCB;
        switch (woken - WAIT_OBJECT_0) {
        case 1: {
            // Announce the record before using it; the window thread keeps an announced
            // record alive when it replaces it.
            FileResultRecord* record;
            do {
                record = m_pLastResult.load();
                m_pResultInUse.store(record);
            } while (record != m_pLastResult.load());
            CallHost(function, HCB_FILERESULT, AsLong(record), m_lCBParam);
            m_pResultInUse.store(nullptr);
            break;
        }
        case 2:
            CallHost(function, HCB_RUNFINISHED, m_bUploadSucc, m_lCBParam);
            break;
        case 3:
            CallHost(function, HCB_SERVERSTATUS, m_lServerStatus, m_lCBParam);
            break;
        case 4:
            CallHost(function, HCB_TYPECHANGED, m_nUploadType, m_lCBParam);
            break;
        default:
            break;
        }
    }
}
