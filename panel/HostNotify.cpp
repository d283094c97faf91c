// CUploadDlg: telling the host. Each notification goes to the host's native callback (if one
// is registered) and, as WM_HOST_NOTIFY with a heap record, to the parent window; in the
// nonsynchronous mode a thread of the panel's own makes the callback calls.
#include "panel/UploadDlg.h"

#include "framework/Guard.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace {

long AsLong(const void* pointer) { return static_cast<long>(reinterpret_cast<std::intptr_t>(pointer)); }

void CallHost(long function, long type, long value, long param) {
    if (function) reinterpret_cast<HostCallback>(static_cast<std::intptr_t>(function))(type, value, param);
}

}  // namespace

void CUploadDlg::NotifyFileResult(int status, const CString& itemName) {
    auto forHost = std::make_unique<FileResultRecord>();
    forHost->lStatus = status;
    ::lstrcpynA(forHost->szItemName, itemName, sizeof forHost->szItemName);
    const FileResultRecord* published = m_lastResult.Publish(*forHost);
    HostNotifyRecordPtr record(new HostNotifyRecord{HNK_FILERESULT, 0});
    record->lValue = AsLong(forHost.release());  // the record owns it from here
    Deliver(std::move(record), HCB_FILERESULT, AsLong(published), m_hEvtFileDone.get());
}

void CUploadDlg::NotifyRunFinished() {
    const BOOL succeeded = m_list.RunSucceeded() ? TRUE : FALSE;
    Deliver(HostNotifyRecordPtr(new HostNotifyRecord{HNK_RUNFINISHED, succeeded}), HCB_RUNFINISHED, succeeded,
            m_hEvtRunDone.get());
}

void CUploadDlg::NotifyServerStatus(long status) {
    m_lServerStatus = status;
    Deliver(HostNotifyRecordPtr(new HostNotifyRecord{HNK_SERVERSTATUS, status}), HCB_SERVERSTATUS, status,
            m_hEvtServerStatus.get());
}

void CUploadDlg::NotifyTypeChanged() {
    const int type = m_list.Type();
    Deliver(HostNotifyRecordPtr(new HostNotifyRecord{HNK_TYPECHANGED, type}), HCB_TYPECHANGED, type,
            m_hEvtTypeChanged.get());
}

void CUploadDlg::Deliver(HostNotifyRecordPtr record, long callbackType, long callbackValue, HANDLE event) {
    HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (!m_settings->nonsynchronous) {
        CallHost(m_settings->callback, callbackType, callbackValue, m_settings->callbackParam);
        if (parent && ::IsWindow(parent))
            ::SendMessageA(parent, WM_HOST_NOTIFY, 0, reinterpret_cast<LPARAM>(record.release()));
        return;
    }
    if (event) ::SetEvent(event);
    // A posted record belongs to the receiver; one that could not be posted goes here.
    if (parent && ::PostMessageA(parent, WM_HOST_NOTIFY, 0, reinterpret_cast<LPARAM>(record.get()))) record.release();
}

bool CUploadDlg::StartNotifyThread() {
    if (m_hNotifyThread) return true;
    m_hNotifyStop.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!m_hNotifyStop) return false;
    m_hNotifyThread.reset(::CreateThread(nullptr, 0, &CUploadDlg::NotifyThreadProc, this, CREATE_SUSPENDED, nullptr));
    if (!m_hNotifyThread) {
        m_hNotifyStop.reset();
        return false;
    }
    ::ResumeThread(m_hNotifyThread.get());
    return true;
}

void CUploadDlg::StopNotifyThread() {
    if (m_hNotifyThread && m_hNotifyStop) {
        ::SetEvent(m_hNotifyStop.get());
        ::WaitForSingleObject(m_hNotifyThread.get(), INFINITE);
    }
    m_hNotifyThread.reset();
    m_hNotifyStop.reset();
}

DWORD WINAPI CUploadDlg::NotifyThreadProc(LPVOID param) {
    auto* self = static_cast<CUploadDlg*>(param);
    if (!self || !::GetParent(self->m_hWnd)) return 1;
    // The thread has no run of its own: one that throws just ends, as with a lost handle.
    return RunGuarded([&] { return self->NotifyThreadBody(); }, [](GuardFailure) { return DWORD{1}; });
}

DWORD CUploadDlg::NotifyThreadBody() {
    const HANDLE handles[5] = {m_hNotifyStop.get(), m_hEvtFileDone.get(), m_hEvtRunDone.get(),
                               m_hEvtServerStatus.get(), m_hEvtTypeChanged.get()};
    for (;;) {
        DWORD woken = ::WaitForMultipleObjects(5, handles, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0) return 0;
        if (woken == WAIT_FAILED) return 1;  // a handle is gone: waiting again would spin
        const long function = m_settings->callback;
        const long param = m_settings->callbackParam;
        switch (woken - WAIT_OBJECT_0) {
        case 1:
            CallHost(function, HCB_FILERESULT, AsLong(m_lastResult.Acquire()), param);
            m_lastResult.LetGo();
            break;
        case 2:
            CallHost(function, HCB_RUNFINISHED, m_list.RunSucceeded() ? TRUE : FALSE, param);
            break;
        case 3:
            CallHost(function, HCB_SERVERSTATUS, m_lServerStatus, param);
            break;
        case 4:
            CallHost(function, HCB_TYPECHANGED, m_list.Type(), param);
            break;
        default:
            break;
        }
    }
}
