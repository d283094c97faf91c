// CUploadClient: one upload run's connection. It connects once and then runs the per-file
// exchange for each file the worker hands it, building every packet in one buffer that
// lives as long as the client, and reports to the panel window with WM_UPLOAD_NOTIFY.
#pragma once

#include "engine/CancelSignal.h"
#include "engine/FileBlockReader.h"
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
};

class CUploadClient {
public:
    // hPanel receives the notifications; cancel (not owned, may be null) asks for a stop.
    CUploadClient(HWND hPanel, CCancelSignal* cancel);
    virtual ~CUploadClient();
    CUploadClient(const CUploadClient&) = delete;
    CUploadClient& operator=(const CUploadClient&) = delete;

    // A plain blocking connect; the connection serves every SendFile of the run.
    bool Connect(const char* host, int port);
    bool IsConnected() const { return m_bConnected; }

    // Sends one file under serverName (relative to the panel's destination path). *pAskFlag
    // is the run's "ask before replacing" flag; REPLACE_ALL clears it. tag goes into nTag.
    // Once the end packet is sent the reader is closed, while the server stores the file.
    int SendFile(CFileBlockReader& reader, const char* serverName, int* pAskFlag, std::int32_t tag);

    // Why the last Connect or SendFile failed (UPFAIL_NONE after a success; after
    // UPRES_SKIPPED and UPRES_INTERRUPTED the reason of that end).
    const UploadFailureCause& GetFailure() const { return m_failure; }

    // The access code comes from the build; a deployment or test may set another. Texts
    // longer than the field allows are refused.
    bool SetAccessCode(const char* code);

private:
    bool PanelExists() const;
    // Records why the file fails; returns UPRES_FAILED for the caller to return.
    int Fail(UploadFailure reason, std::int32_t detail);
    // The reason of a send or receive that failed: a time-out or a lost connection.
    void RecordSocketFailure();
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
    zelkor::UploadReplyFields Reply() const { return zelkor::ReadReplyFields(m_reply); }
    void AskReplace(const CFileBlockReader& reader, int* pAskFlag, int* answer);

    HWND m_hPanel;
    CString m_strHost;
    int m_nPort = 0;
    CTcpSocket m_socket;
    zelkor::CPacketBuffer m_buffer;
    bool m_bConnected = false;
    CCancelSignal* m_pCancel;
    UploadFailureCause m_failure;
    char m_reply[zelkor::UPLOAD_HEADER_SIZE + 1];
    char m_szAccessCode[zelkor::UPLOAD_ACCESS_CODE_LEN];
};
