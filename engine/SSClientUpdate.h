// CSSClientUpdate: the upload worker of a panel. Each run is one thread that connects,
// asks the panel for one item after another with WM_UPLOAD_NOTIFY, uploads each over the
// run's connection and reports every step back. A failure that closes the connection fails
// its file; the next file goes over a new connection, and a connect that fails (the first
// or a later one) ends the run with UPN_CONNECTFAILED. The panel stops a run with the
// cancel event.
#pragma once

#include "engine/CancelSignal.h"
#include "engine/NetTimeouts.h"
#include "engine/WorkerThread.h"
#include "framework/Handles.h"

#include <windows.h>

#include <cstdint>

class CUploadClient;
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
    // The network time-outs of the next run.
    void SetTimeouts(const NetTimeouts& timeouts) noexcept { m_timeouts = timeouts; }
    const NetTimeouts& GetTimeouts() const noexcept { return m_timeouts; }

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
    // connect (UPN_CONNECTFAILED), after it with UPN_FILEFAILED for the item in hand (if
    // any) and UPN_RUNFINISHED.
    void OnRunFailed() noexcept override;

private:
    ILogSink* m_pLog;
    HWND m_hPanel;
    char m_szServerIP[kServerAddressChars + 1] = {};  // always NUL-terminated
    int m_nServerPort = 0;
    std::int32_t m_nTag = kTag;
    NetTimeouts m_timeouts;
    CCancelSignal m_cancel;
    // Where the current run is, for OnRunFailed; touched only by the run's thread.
    bool m_bRunConnected = false;
    LPARAM m_lItemInHand = -1;  // nIndex of the item being sent, -1 between items

    // After UPRES_IN_DOUBT: new connections until the server's answer settles the file
    // (at most kSettleAttempts). *connectFailed when a connect failed: the run then ends.
    int SettleInDoubt(CUploadClient& client, const char* path, const char* serverName, int* pAskFlag,
                      UploadFailureCause* failure, bool* connectFailed);
    bool Reconnect(CUploadClient& client);
    // The end of a run whose connect failed.
    void EndForConnect();
    static const int kSettleAttempts = 3;

    void Log(const char* format, ...);
    LRESULT Notify(UINT code, LPARAM arg) const;
    void NotifyAsync(UINT code, LPARAM arg) const;
    // UPN_FILEFAILURE: why the item of that index failed or was skipped, sent right before
    // its UPN_FILEFAILED or UPN_FILESKIPPED.
    void NotifyFailure(LPARAM index, const UploadFailureCause& cause) const;
};
