// CTcpSocket: one Windows Sockets stream socket with send and receive time-outs, the
// client and server calls the engine and its tests use, and a NetBIOS node-status query
// that reads a host's adapter address. Failures are results (FALSE, -100, 0, the invalid
// handle); the diagnostic texts go to the trace (framework/Trace.h), when it is on.
//
// Two time-out rules. By default every send and every receive call is limited to 2000 ms by
// the socket's own time-outs, however many bytes it moves meanwhile. With a progress limit
// (SetProgressTimeout) a send or receive gives up only when no byte has moved for that long,
// so a slow or briefly cut path does not fail it; ReceiveWithin waits longer for the first
// byte of an answer the peer sends only after work of its own.
#pragma once

#include "engine/CancelSignal.h"
#include "framework/Handles.h"
#include "framework/String.h"
#include "framework/WinsockInit.h"

#include <winsock2.h>

class CTcpSocket {
public:
    // Result of the send and receive operations on failure; a closed peer gives 0.
    static constexpr int SOCKET_FAILED = -100;
    static constexpr int HOST_NAME_BUFFER = 100;

    CTcpSocket();
    virtual ~CTcpSocket();
    CTcpSocket(const CTcpSocket&) = delete;
    CTcpSocket& operator=(const CTcpSocket&) = delete;

    virtual SOCKET GetSocket();
    // An IPv4 stream socket with 2000 ms send and receive time-outs.
    virtual BOOL Create();
    virtual BOOL Close();
    // Closes with a reset: bytes still queued are dropped, not delivered after the close.
    void Abort();
    // seconds <= 0: a plain blocking connect; otherwise a connect that gives up after that long.
    virtual BOOL Connect(const char* host, int port, int seconds);
    // A null host binds to every local address.
    virtual BOOL Bind(const char* host, int port);
    virtual BOOL Listen(int backlog);
    virtual BOOL SetReuseAddr();
    virtual SOCKET Accept();
    virtual int SendAll(const char* data, int length);
    // Sends head and then body as one stream, in one system call where the network takes
    // them at once: a packet whose header and data live apart goes out without a copy.
    virtual int SendAllGathered(const char* head, int headLength, const char* body, int bodyLength);
    virtual int RecvAll(char* buffer, int length);
    virtual int Send(const char* data, int length);
    virtual int Recv(char* buffer, int length);
    // buffer holds at least HOST_NAME_BUFFER bytes.
    virtual BOOL GetHostName(char* buffer);
    virtual BOOL GetPeerHostName(char* buffer, int size);
    // Appends "address\t\n" for every address of the local host.
    virtual BOOL GetLocalAddresses(CString& text);
    virtual BOOL GetPeerAddress(char* buffer, int size);
    virtual BOOL SetSendTimeout(int microseconds);
    virtual BOOL SetRecvTimeout(int microseconds);
    // Writes the adapter address as six hex pairs joined by separator when out is given;
    // a text that would not fit outSize bytes gives FALSE.
    virtual BOOL GetMacAddress(const char* host, char* out, int outSize, const char* separator);

    // The Windows Sockets error of the last connect, send or receive that failed; 0 after a
    // receive that found the connection closed by the peer. WSAETIMEDOUT after a time-out,
    // WSAEINTR after a wait given up for a stop.
    int GetLastSocketError() const { return m_nLastError; }

    // milliseconds > 0: the progress rule for this socket from now on (the socket becomes
    // non-blocking, its own time-outs are cleared); 0: the fixed rule. Set after Create.
    BOOL SetProgressTimeout(DWORD milliseconds);
    DWORD GetProgressTimeout() const { return m_dwProgressMs; }
    // Under the progress rule a wait that has already made no progress for kStopGraceMs (an
    // answer's first byte: kAnswerStopGraceMs) gives up at once when a stop is pending on
    // this signal (not owned, may be null).
    void SetStopSignal(const CCancelSignal* stop) { m_pStop = stop; }
    // Recv, except that under the progress rule the first byte may take up to firstByteMs and
    // a stop cuts the wait short only after kAnswerStopGraceMs: a peer at work on its answer
    // (a server making a file durable) gets that long.
    int ReceiveWithin(char* buffer, int length, DWORD firstByteMs);

    static constexpr DWORD kStopGraceMs = 1000;
    static constexpr DWORD kAnswerStopGraceMs = 4000;

private:
    BOOL SetTimeoutOption(int option, int microseconds);
    BOOL SetBlocking(bool blocking);
    // Progress rule: waits until the socket can take (forWrite) or give bytes; false when
    // limitMs passes first or a stop cuts the wait short (m_nLastError says which).
    bool WaitReady(bool forWrite, DWORD limitMs, DWORD stopGraceMs);
    int ReceiveOnce(char* buffer, int length, DWORD firstByteMs, DWORD stopGraceMs);

    CWinsockInit m_winsock;  // first member: released after the socket is closed
    CSocketHandle m_hSocket;
    int m_nLastError;
    DWORD m_dwProgressMs = 0;
    const CCancelSignal* m_pStop = nullptr;
};
