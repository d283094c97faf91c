// CUploadClient: one upload run's connection. It connects and then runs the per-file
// exchange for each file the worker hands it, building every packet in one buffer that
// lives as long as the client, and reports to the panel window with WM_UPLOAD_NOTIFY.
// When a send or a receive fails or times out, the connection is closed at once (with a
// reset): a reply that comes late is never read as the answer to a later packet. The
// worker then connects again for the next file.
#pragma once

#include "engine/CancelSignal.h"
#include "engine/FileBlockReader.h"
#include "engine/NetTimeouts.h"
#include "engine/TcpSocket.h"
#include "engine/UploadFailure.h"
#include "protocol/UploadPackets.h"
#include "protocol/UploadProtocol.h"
#include "protocol/UploadReplies.h"
#include "framework/String.h"

#include <windows.h>

#include <cstdint>

// Results of CUploadClient::SendFile.
enum UploadResult : int {
    UPRES_FAILED = -1,      // the file was not stored
    UPRES_DONE = 0,         // the server confirmed the end of the file
    UPRES_INTERRUPTED = 1,  // a stop was requested and the server confirmed the cancel
    UPRES_SKIPPED = 2,      // the user chose not to replace the server's file
    UPRES_IN_DOUBT = 3,     // the end was sent but its reply never came: the server may hold
                            // the file; SettleInDoubt on a new connection finds out
};

class CUploadClient {
public:
    // hPanel receives the notifications; cancel (not owned, may be null) asks for a stop.
    CUploadClient(HWND hPanel, CCancelSignal* cancel);
    virtual ~CUploadClient();
    CUploadClient(const CUploadClient&) = delete;
    CUploadClient& operator=(const CUploadClient&) = delete;

    // The rule for the connections made from now on (the default: the progress rule).
    void SetTimeouts(const NetTimeouts& timeouts) { m_timeouts = timeouts; }
    // Connects (again, after a failure closed the last connection); the connection serves
    // every SendFile until a failure closes it. Under the fixed rule a plain blocking
    // connect, under the progress rule one that gives up after NetTimeouts::ConnectMs.
    bool Connect(const char* host, int port);
    bool IsConnected() const { return m_bConnected; }

    // Sends one file under serverName (relative to the panel's destination path). *pAskFlag
    // is the run's "ask before replacing" flag; REPLACE_ALL clears it. tag goes into nTag.
    // Once the end packet is sent the reader is closed, while the server stores the file.
    int SendFile(CFileBlockReader& reader, const char* serverName, int* pAskFlag, std::int32_t tag);
    // After UPRES_IN_DOUBT, on a new connection: announces the file again and takes the
    // server's answer as the outcome. A file that was not there before this run's first
    // announce and is there now was stored by it (a skip announce follows, UPRES_DONE); one
    // the server lacks, or one the user had it replace, is sent again. A file the user had
    // stored as a copy cannot be told from the original by name and stays failed.
    int SettleInDoubt(CFileBlockReader& reader, const char* serverName, int* pAskFlag, std::int32_t tag);

    // Why the last Connect or SendFile failed (UPFAIL_NONE after a success; after
    // UPRES_SKIPPED and UPRES_INTERRUPTED the reason of that end).
    const UploadFailureCause& GetFailure() const { return m_failure; }

    // The access code comes from the build; a deployment or test may set another. Texts
    // longer than the field allows are refused.
    bool SetAccessCode(const char* code);

private:
    bool PanelExists() const;
    int Transfer(CFileBlockReader& reader, const char* serverName, int* pAskFlag, std::int32_t tag, bool settling);
    // Closes a connection a failure has left in an unknown state.
    void Drop();
    // The result of a file whose connection failed: UPRES_INTERRUPTED when the wait was cut
    // short for a stop, else UPRES_FAILED.
    int Broken() const;
    // Records why the file fails; returns UPRES_FAILED for the caller to return.
    int Fail(UploadFailure reason, std::int32_t detail);
    // A send or receive that failed: records the reason (a time-out, a lost connection or
    // a stop), closes the connection and, unless for a stop, reports server status 0.
    void OnSocketFailure();
    // The reason of a reply that is not the expected code with status 0.
    int FailReply(std::int32_t expectedCommand);
    void ReportServerStatus(int status);

    // Sends the packet built in the buffer; false (server status 0 reported) when it fails.
    bool SendPacket();
    // Sends the block header built in the buffer followed by the block's bytes from where
    // they lie (the file's mapped view), with no copy; false as SendPacket.
    bool SendBlock(const void* data, std::uint32_t length);
    // Sends the bare header built in the buffer and reads one reply; false on a network failure.
    bool Exchange(bool clearReply);
    // Reads one reply; false (server status 0 reported) when it fails.
    bool ReceiveReply(bool clearReply);
    // The end reply, which the server sends once the file is durable: under the progress
    // rule its first byte may take the end-reply wait.
    bool ReceiveEndReply();
    zelkor::UploadReplyFields Reply() const { return zelkor::ReadReplyFields(m_reply); }
    void AskReplace(const CFileBlockReader& reader, int* pAskFlag, int* answer);

    HWND m_hPanel;
    CString m_strHost;
    int m_nPort = 0;
    CTcpSocket m_socket;
    zelkor::CPacketBuffer m_buffer;
    bool m_bConnected = false;
    bool m_bUsed = false;           // a connect was tried with m_socket: the next one needs a new socket
    bool m_bStoppedInWait = false;  // the last socket failure was a wait given up for a stop
    NetTimeouts m_timeouts;
    // What the exchange of a file whose end is in doubt had found: the first announce's
    // status and the user's answer to the replace question (-1: not asked).
    std::int32_t m_nDoubtStatus = 0;
    int m_nDoubtAnswer = -1;
    UploadFailureCause m_doubtFailure;  // why its end reply did not come
    CCancelSignal* m_pCancel;
    UploadFailureCause m_failure;
    char m_reply[zelkor::UPLOAD_HEADER_SIZE + 1];
    char m_szAccessCode[zelkor::UPLOAD_ACCESS_CODE_LEN];
};
