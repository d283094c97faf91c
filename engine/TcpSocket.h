// CTcpSocket: one Windows Sockets stream socket with send and receive time-outs, the
// client and server calls the engine and its tests use, and a NetBIOS node-status query
// that reads a host's adapter address. Failures are results (FALSE, -100, 0, the invalid
// handle); the diagnostic texts go to standard output.
#pragma once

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
    // receive that found the connection closed by the peer.
    int GetLastSocketError() const { return m_nLastError; }

private:
    BOOL SetTimeoutOption(int option, int microseconds);
    BOOL SetBlocking(bool blocking);

    CWinsockInit m_winsock;  // first member: released after the socket is closed
    CSocketHandle m_hSocket;
    int m_nLastError;
};
