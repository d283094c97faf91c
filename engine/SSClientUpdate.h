// CSSClientUpdate: the upload worker of a panel. Each run is one thread that connects once,
// asks the panel for one item after another with WM_UPLOAD_NOTIFY, uploads each over the
// run's connection and reports every step back. The panel stops a run with the cancel event.
#pragma once

#include "engine/CancelSignal.h"
#include "engine/WorkerThread.h"
#include "framework/Handles.h"

#include <windows.h>

#include <cstdint>

class ILogSink;
struct UploadFailureCause;

class CSSClientUpdate : public CWorkerThread {
public:
    // The panel window receives every notification; the sink receives the log lines.
    CSSClientUpdate(ILogSink* log, HWND panel);
    ~CSSClientUpdate() override;

    // The server of the next run: a dotted address (or a host name); its first
    // kServerAddressChars bytes are kept, all of them, as the panel hands over that many.
    void SetServer(const char* address, int port);
    const char* GetServerAddress() const noexcept { return m_szServerIP; }
    int GetServerPort() const noexcept { return m_nServerPort; }

    // Starts a run with a clear cancel event. A start refused because the last run is still
    // at work leaves the event as it is, so a stop asked of that run still stops it.
    bool Start() override;

    // What stops a run: Start clears it, the panel sets it to stop a run, and the worker and
    // its upload client consume it.
    CCancelSignal& GetCancel() noexcept { return m_cancel; }
    // Its auto-reset event, to wait on or look at (a look consumes a stop, as a poll does).
    HANDLE GetCancelEvent() const noexcept { return m_cancel.Event(); }

    // The value every announce, end and cancel packet of this worker carries.
    static const std::int32_t kTag = 0x5A4B;
    static const int kServerAddressChars = 16;

protected:
    void Run() override;
    // A run cut short by an exception ends as a failed one: before the connection as a failed
    // connect (UPN_SERVERSTATUS 0), after it with UPN_FILEFAILED for the item in hand (if
    // any) and UPN_RUNFINISHED.
    void OnRunFailed() noexcept override;

private:
    ILogSink* m_pLog;
    HWND m_hPanel;
    char m_szServerIP[kServerAddressChars + 1] = {};  // always NUL-terminated
    int m_nServerPort = 0;
    std::int32_t m_nTag = kTag;
    CCancelSignal m_cancel;
    // Where the current run is, for OnRunFailed; touched only by the run's thread.
    bool m_bRunConnected = false;
    LPARAM m_lItemInHand = -1;  // nIndex of the item being sent, -1 between items

    void Log(const char* format, ...);
    LRESULT Notify(UINT code, LPARAM arg) const;
    void NotifyAsync(UINT code, LPARAM arg) const;
    // UPN_FILEFAILURE: why the item of that index failed or was skipped, sent right before
    // its UPN_FILEFAILED or UPN_FILESKIPPED.
    void NotifyFailure(LPARAM index, const UploadFailureCause& cause) const;
};
