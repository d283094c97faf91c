/*
 * Keeps one background run at a time, made of a thread and the stop event it can wait on. Start,
 * Stop and the destructor manage both handles from the owner's side, while ThreadProc carries the
 * run on the new thread. The two sides meet in the stop event and in the run-over flag, which
 * IsIdle accepts in place of an ended thread.
 */
#include "engine/WorkerThread.h"

#include "framework/Guard.h"

namespace {
const DWORD kStopWaitMs = 5000;
}

// The derived part is already destroyed here and Stop resolves to this class's version, so a
// derived class whose Run uses its own members must stop the run earlier.
CWorkerThread::~CWorkerThread() {
    if (m_hThread) Stop();
}

bool CWorkerThread::IsIdle() const {
    return !m_hThread || m_bRunOver || ::WaitForSingleObject(m_hThread.get(), 0) == WAIT_OBJECT_0;
}

bool CWorkerThread::Start() {
    if (m_hThread) {
        if (!IsIdle()) return false;
        // A run past its end no longer looks at its stop event, so both handles can go.
        Release();
    }
    // Cleared before the thread exists; clearing it later could wipe out the RunOver of a very
    // short run.
    m_bRunOver = false;
    // Manual-reset, so once set it stays signalled for every later WaitForStop of the run.
    m_hStopEvent.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!m_hStopEvent) return false;
    DWORD id = 0;
    m_hThread.reset(::CreateThread(nullptr, 0, &CWorkerThread::ThreadProc, this, 0, &id));
    if (!m_hThread) {
        m_hStopEvent.reset();
        return false;
    }
    m_dwThreadId = id;
    return true;
}

bool CWorkerThread::Stop() {
    bool ended = true;
    if (m_hStopEvent) ::SetEvent(m_hStopEvent.get());
    if (m_hThread && ::WaitForSingleObject(m_hThread.get(), kStopWaitMs) != WAIT_OBJECT_0) {
        ::TerminateThread(m_hThread.get(), 1);
        ::WaitForSingleObject(m_hThread.get(), kStopWaitMs);
        ended = false;
    }
    Release();
    return ended;
}

bool CWorkerThread::Wait(DWORD timeoutMs) const {
    return !m_hThread || ::WaitForSingleObject(m_hThread.get(), timeoutMs) == WAIT_OBJECT_0;
}

bool CWorkerThread::WaitForStop() const {
    return m_hStopEvent && ::WaitForSingleObject(m_hStopEvent.get(), m_dwWaitTimeout) == WAIT_OBJECT_0;
}

void CWorkerThread::Release() noexcept {
    m_hThread.reset();
    m_hStopEvent.reset();
    m_dwThreadId = 0;
}

DWORD WINAPI CWorkerThread::ThreadProc(void* self) {
    auto* worker = static_cast<CWorkerThread*>(self);
    return RunGuarded(
        [&] {
            worker->Run();
            return DWORD{0};
        },
        [&](GuardFailure) {
            worker->OnRunFailed();
            return DWORD{1};
        });
}
