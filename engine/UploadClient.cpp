#include "engine/UploadClient.h"

#include "engine/ReplaceQuery.h"
#include "engine/UploadNotify.h"
#include "engine/UploadRecords.h"
#include "framework/Trace.h"

#include <sys/stat.h>

#include <cstring>

#ifndef ZELKOR_ACCESS_CODE
#error "ZELKOR_ACCESS_CODE must come from the build settings"
#endif

using namespace zelkor;

namespace {

void CopyBounded(char* field, std::size_t width, const char* text) {
    std::size_t length = std::strlen(text);
    if (length >= width) length = width - 1;
    std::memcpy(field, text, length);
    field[length] = '\0';
}

bool OpenSocket(CTcpSocket& socket) {
    if (!socket.Create()) return false;
    // Every file ends with a small packet right behind its data and then waits for the
    // reply. With Nagle's rule that packet would sit until the server acknowledges the
    // data, which loopback TCP delays by up to 40 ms: the small-file rate fell to 20 a
    // second. Packets go out whole either way; only their timing changes.
    BOOL on = TRUE;
    ::setsockopt(socket.GetSocket(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return true;
}

}  // namespace

CUploadClient::CUploadClient(HWND hPanel, CCancelSignal* cancel) : m_hPanel(hPanel), m_pCancel(cancel) {
    // A socket that failed shows up as a failed Connect.
    OpenSocket(m_socket);
    m_socket.SetStopSignal(cancel);
    std::memset(m_reply, 0, sizeof m_reply);
    std::memset(m_szAccessCode, 0, sizeof m_szAccessCode);
    SetAccessCode(ZELKOR_ACCESS_CODE);
}

CUploadClient::~CUploadClient() { m_socket.Close(); }

bool CUploadClient::SetAccessCode(const char* code) {
    if (!code || std::strlen(code) >= sizeof m_szAccessCode) return false;
    std::memset(m_szAccessCode, 0, sizeof m_szAccessCode);
    std::memcpy(m_szAccessCode, code, std::strlen(code));
    return true;
}

bool CUploadClient::Connect(const char* host, int port) {
    m_strHost = host ? host : "";
    m_nPort = port;
    m_bConnected = false;
    m_bStoppedInWait = false;
    // The constructor's socket serves the first connect; a failed one, or a connection a
    // failure closed, is replaced by a new socket.
    if (m_bUsed) {
        m_socket.Close();
        OpenSocket(m_socket);
    }
    m_bUsed = true;
    bool ready = m_socket.GetSocket() != INVALID_SOCKET;
    if (ready && !m_timeouts.IsFixed()) ready = m_socket.SetProgressTimeout(m_timeouts.dwProgressMs) != FALSE;
    const int limitSeconds = m_timeouts.IsFixed() ? 0 : static_cast<int>((m_timeouts.ConnectMs() + 999) / 1000);
    m_bConnected = ready && m_socket.Connect(host, port, limitSeconds) != FALSE;
    if (!m_bConnected) m_socket.Close();
    m_failure = UploadFailureCause{};
    if (!m_bConnected) Fail(UPFAIL_CONNECT, m_socket.GetLastSocketError());
    if (TraceOn())
        Trace("run", "connect %s:%d: %s (error %d)", m_strHost.GetString(), port, m_bConnected ? "connected" : "failed",
              m_bConnected ? 0 : m_socket.GetLastSocketError());
    return m_bConnected;
}

bool CUploadClient::PanelExists() const { return m_hPanel && ::IsWindow(m_hPanel); }

int CUploadClient::Fail(UploadFailure reason, std::int32_t detail) {
    m_failure.nReason = reason;
    m_failure.nDetail = detail;
    return UPRES_FAILED;
}

void CUploadClient::OnSocketFailure() {
    const int error = m_socket.GetLastSocketError();
    m_bStoppedInWait = error == WSAEINTR;
    if (m_bStoppedInWait) {
        Fail(UPFAIL_STOPPED, 0);
    } else {
        Fail(error == WSAETIMEDOUT ? UPFAIL_TIMEOUT : UPFAIL_CONNECTION_LOST, error);
    }
    Drop();
    if (!m_bStoppedInWait) ReportServerStatus(0);
}

void CUploadClient::Drop() {
    m_socket.Abort();
    m_bConnected = false;
}

int CUploadClient::Broken() const { return m_bStoppedInWait ? UPRES_INTERRUPTED : UPRES_FAILED; }

int CUploadClient::FailReply(std::int32_t expectedCommand) {
    const UploadReplyFields reply = Reply();
    if (reply.nCommand != expectedCommand) return Fail(UPFAIL_BAD_REPLY, reply.nCommand);
    return Fail(FailureOfServerStatus(reply.nReplyStatus), reply.nReplyStatus);
}

void CUploadClient::ReportServerStatus(int status) {
    ::SendMessageA(m_hPanel, WM_UPLOAD_NOTIFY, UPN_SERVERSTATUS, status);
}

bool CUploadClient::SendPacket() {
    if (m_socket.SendAll(reinterpret_cast<const char*>(m_buffer.Data()), m_buffer.PacketSize()) <= 0) {
        OnSocketFailure();
        return false;
    }
    return true;
}

bool CUploadClient::SendBlock(const void* data, std::uint32_t length) {
    if (m_socket.SendAllGathered(reinterpret_cast<const char*>(m_buffer.Data()), UPLOAD_HEADER_SIZE,
                                 static_cast<const char*>(data), static_cast<int>(length)) <= 0) {
        OnSocketFailure();
        return false;
    }
    return true;
}

bool CUploadClient::Exchange(bool clearReply) { return SendPacket() && ReceiveReply(clearReply); }

bool CUploadClient::ReceiveReply(bool clearReply) {
    // Announce replies start from zeros, so a short reply reads 0 where it has no bytes.
    if (clearReply) std::memset(m_reply, 0, sizeof m_reply);
    if (m_socket.Recv(m_reply, UPLOAD_HEADER_SIZE) <= 0) {
        OnSocketFailure();
        return false;
    }
    return true;
}

bool CUploadClient::ReceiveEndReply() {
    if (m_socket.ReceiveWithin(m_reply, UPLOAD_HEADER_SIZE, m_timeouts.dwEndReplyMs) <= 0) {
        OnSocketFailure();
        return false;
    }
    return true;
}

void CUploadClient::AskReplace(const CFileBlockReader& reader, int* pAskFlag, int* answer) {
    ReplaceQuery query{};
    CopyBounded(query.szName, sizeof query.szName, FileNamePart(reader.GetFileName()));
    // The file as it is now; when its status cannot be read the query says 0 for both.
    struct _stat64 status;
    if (::_stat64(reader.GetFileName(), &status) == 0) {
        query.tLocalModified = static_cast<std::int32_t>(status.st_mtime);
        query.nLocalSize = static_cast<std::int32_t>(status.st_size);
    }
    const UploadReplyFields reply = Reply();
    query.tServerModified = reply.tServerModified;
    query.nServerSize = reply.nServerSize;
    *answer = static_cast<int>(
        ::SendMessageA(m_hPanel, WM_UPLOAD_NOTIFY, UPN_ASKREPLACE, reinterpret_cast<LPARAM>(&query)));
    if (*answer == REPLACE_ALL) *pAskFlag = 0;
}

int CUploadClient::SendFile(CFileBlockReader& reader, const char* serverName, int* pAskFlag, std::int32_t tag) {
    return Transfer(reader, serverName, pAskFlag, tag, false);
}

int CUploadClient::SettleInDoubt(CFileBlockReader& reader, const char* serverName, int* pAskFlag, std::int32_t tag) {
    return Transfer(reader, serverName, pAskFlag, tag, true);
}

int CUploadClient::Transfer(CFileBlockReader& reader, const char* serverName, int* pAskFlag, std::int32_t tag,
                            bool settling) {
    m_failure = UploadFailureCause{};
    m_bStoppedInWait = false;
    if (!reader.IsOpen() || !serverName || !pAskFlag) return Fail(UPFAIL_FILE_UNREADABLE, 0);
    // A name that does not fit its field is refused rather than stored under a cut name.
    if (std::strlen(serverName) >= UPLOAD_FILE_NAME_LEN) return Fail(UPFAIL_NAME_TOO_LONG, 0);

    char serverPath[UPLOAD_SERVER_PATH_LEN] = {};
    if (PanelExists())
        ::SendMessageA(m_hPanel, WM_UPLOAD_NOTIFY, UPN_GETSERVERPATH, reinterpret_cast<LPARAM>(serverPath));
    // Empty, or filling the whole buffer without its NUL: nothing is sent.
    if (BoundedFieldLength(serverPath, sizeof serverPath) <= 0) return Fail(UPFAIL_NO_SERVER_PATH, 0);

    const std::int32_t size = reader.GetSize();
    UploadHeader& h = m_buffer.Header();
    BuildFirstAnnounce(h, size, serverName, m_szAccessCode, tag, serverPath);
    // The access code is in the packet, never in a trace line.
    if (TraceOn()) Trace("run", "announce \"%s\" %ld bytes to \"%s\"", serverName, static_cast<long>(size), serverPath);
    if (!Exchange(true)) return Broken();
    if (TraceOn()) Trace("run", "announce reply: command %d status %d", Reply().nCommand, Reply().nReplyStatus);
    if (Reply().nCommand != UPCMD_ANNOUNCE_ACK) return FailReply(UPCMD_ANNOUNCE_ACK);
    const std::int32_t status = Reply().nReplyStatus;
    if (status != UPSTAT_OK && status != UPSTAT_EXISTS) return FailReply(UPCMD_ANNOUNCE_ACK);

    int answer = -1;
    if (settling) {
        answer = m_nDoubtAnswer;
        if (status == UPSTAT_EXISTS && m_nDoubtStatus == UPSTAT_OK) {
            // Not there at this run's first announce, there now: the end that lost its reply
            // stored it. The skip announce ends the file's exchange; its reply changes nothing.
            BuildSecondAnnounce(h, size, serverName, m_szAccessCode, tag, UPMODE_SKIP);
            Exchange(true);
            m_failure = UploadFailureCause{};
            return UPRES_DONE;
        }
        if (status == UPSTAT_EXISTS && answer == REPLACE_AS_COPY) {
            // Left as failed, for the reason the first attempt gave; closing the connection
            // makes the server drop the file it was announced.
            Drop();
            m_failure = m_doubtFailure;
            return UPRES_FAILED;
        }
        // The server lacks the file, or holds the one the user chose to replace: sent again.
    } else if (status == UPSTAT_EXISTS && *pAskFlag == 1) {
        AskReplace(reader, pAskFlag, &answer);
        if (answer == REPLACE_NO) {
            BuildSecondAnnounce(h, size, serverName, m_szAccessCode, tag, UPMODE_SKIP);
            if (!Exchange(true)) return Broken();
            m_failure.nReason = UPFAIL_REPLACE_CANCELLED;
            return UPRES_SKIPPED;
        }
        if (answer == REPLACE_AS_COPY) {
            BuildSecondAnnounce(h, size, serverName, m_szAccessCode, tag, UPMODE_COPY);
            if (!Exchange(true)) return Broken();
        }
    }
    if (!settling) {
        m_nDoubtStatus = status;
        m_nDoubtAnswer = answer;
    }

    StartBlocks(h);
    for (std::uint32_t n = 0;;) {
        if (m_pCancel && m_pCancel->Poll()) {
            BuildCancel(h, size, serverName, m_szAccessCode, tag);
            if (!Exchange(false)) return Broken();
            bool taken = Reply().nCommand == UPCMD_CANCEL_ACK && Reply().nReplyStatus == UPSTAT_OK;
            if (!taken) return FailReply(UPCMD_CANCEL_ACK);
            m_failure.nReason = UPFAIL_STOPPED;
            return UPRES_INTERRUPTED;
        }
        std::uint32_t length = 0;
        const void* view = reader.MapBlock(n, &length);
        if (!view || length == 0) break;  // past the end, or the block could not be mapped
        BuildBlockHeader(h, serverName, length, n);
        const bool sent = SendBlock(view, length);
        reader.UnmapBlock(view);
        ++n;
        if (!sent) return Broken();
        if (PanelExists()) ::SendMessageA(m_hPanel, WM_UPLOAD_NOTIFY, UPN_BLOCKSENT, static_cast<LPARAM>(length));
    }

    BuildEnd(h, size, serverName, m_szAccessCode, tag);
    if (TraceOn()) Trace("run", "end of \"%s\"", serverName);
    // From the first byte of the end on, the server may store the file whatever we see.
    const bool endSent = SendPacket();
    // The file is not read again: it is let go while the server makes its copy durable.
    reader.Close();
    if (!endSent || !ReceiveEndReply()) {
        m_doubtFailure = m_failure;
        return UPRES_IN_DOUBT;
    }
    if (TraceOn()) Trace("run", "end reply: command %d status %d", Reply().nCommand, Reply().nReplyStatus);
    bool stored = Reply().nCommand == UPCMD_END_ACK && Reply().nReplyStatus == UPSTAT_OK;
    return stored ? UPRES_DONE : FailReply(UPCMD_END_ACK);
}
