// CWorkerThread: one background thread per run. Start launches a thread that calls Run;
// Stop asks it to give up before it begins work and waits for it, ending it by force when
// it does not finish in time.
#pragma once

#include "framework/Handles.h"

#include <windows.h>

#include <atomic>

class CWorkerThread {
public:
    CWorkerThread() noexcept = default;
    virtual ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Starts a new run. The thread and stop event of a previous run are released first; while
    // that run is still at work (it has not reached its end, see RunOver) nothing is started
    // and the result is false, so at most one run of a worker is busy at a time.
    virtual bool Start();
    // Sets the stop event, waits up to 5000 ms for the thread, terminates it if it is still
    // running (result false), then releases the thread and the stop event.
    virtual bool Stop();
    // Waits up to timeoutMs for the current run's thread to end; true when no thread runs.
    bool Wait(DWORD timeoutMs) const;
    // True when Start may begin a run now: no run, or the last one has reached its end.
    bool IsIdle() const;

    void SetWaitTimeout(DWORD milliseconds) noexcept { m_dwWaitTimeout = milliseconds; }
    DWORD GetWaitTimeout() const noexcept { return m_dwWaitTimeout; }
    // The id of the current or last run's thread; 0 when none was started.
    DWORD GetThreadId() const noexcept { return m_dwThreadId; }

protected:
    virtual void Run() = 0;
    // Called on the run's thread when Run ends by an exception, to end the run the way a
    // failed run ends; the thread then ends with exit code 1.
    virtual void OnRunFailed() noexcept = 0;
    // Waits on the stop event for the wait time-out; true when a stop was asked for.
    bool WaitForStop() const;
    // Called by Run right before its last notification: from then on the thread touches
    // nothing of the worker, so the next Start need not wait for it to end.
    void RunOver() noexcept { m_bRunOver = true; }

    DWORD m_dwThreadId = 0;
    DWORD m_dwWaitTimeout = 10;
    CKernelHandle m_hThread;
    CKernelHandle m_hStopEvent;

private:
    static DWORD WINAPI ThreadProc(void* self);
    void Release() noexcept;
    std::atomic<bool> m_bRunOver{false};
};
