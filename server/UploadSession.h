// The per-connection state machine of the upload exchange: takes one checked packet at a
// time and says what goes back. Knows nothing of sockets, so tests and the fuzzer drive it
// directly.
#pragma once

#include "protocol/UploadProtocol.h"
#include "server/AccessVerdict.h"
#include "server/FileStore.h"
#include "server/HookRunner.h"
#include "server/Metrics.h"
#include "server/WriteRules.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace zelkor {

// Non-zero statuses this server gives (4, "exists", belongs to the protocol).
enum ServerStatus : std::int32_t {
    SRVSTAT_ACCESS_DENIED = 1,  // wrong or missing access code
    SRVSTAT_BAD_NAME = 2,       // name refused: escapes the root, not code page 936, not a file,
                                // or taken under --no-replace
    SRVSTAT_PROTOCOL = 3,       // packet out of place (end without announce, stray second announce)
    SRVSTAT_TOO_LARGE = 5,      // announced size negative, above --max-file-size or over the quota
    SRVSTAT_BAD_DATA = 6,       // blocks out of order, for another file, short or over-long
    SRVSTAT_STORAGE = 7,        // the file could not be written, flushed or renamed
};

struct CSessionConfig {
    std::string accessCode;
    CWriteRules* rules = nullptr;  // the site's write rules; null: only the protocol's own limit
    CHookRunner* hooks = nullptr;  // told of every stored file; null: no hook
    std::string instance;          // --shared-root NAME, for the stored-file events
};

// Close: end the connection without a reply. ReplyAndClose: send the reply, then end it.
enum class PacketAction { None, Reply, Close, ReplyAndClose };

// Decides each access code check. The server's judge limits the tries per client address.
class IAccessJudge {
public:
    virtual ~IAccessJudge() = default;
    virtual AccessVerdict Judge(bool codeMatches) = 0;
};

class CUploadSession {
public:
    // judge may be null: then only the code itself decides.
    CUploadSession(const CFileStore& store, const CSessionConfig& config, std::string peer,
                   IAccessJudge* judge = nullptr, IServerMetrics& metrics = NoMetrics());
    CUploadSession(const CUploadSession&) = delete;
    CUploadSession& operator=(const CUploadSession&) = delete;
    ~CUploadSession();

    // One packet whose frame FramePayloadLength accepted; payload holds its data bytes.
    // On Reply, reply is the whole header to send back.
    PacketAction OnPacket(const UploadHeader& packet, const unsigned char* payload, UploadHeader& reply);

    // The connection is ending: a file still in progress is discarded and logged.
    void Abandon(const char* why);

    int StoredFiles() const { return m_nStored; }
    // Why the last Close or ReplyAndClose ends the connection, for the log.
    const char* CloseReason() const { return m_closeReason; }
    // The connection ends for its access code (counted and logged per address elsewhere).
    bool DeniedAccess() const { return m_bDenied; }
    // Packets taken so far; a connection closed without any was a probe.
    int Packets() const { return m_nPackets; }

private:
    enum class State { Idle, Announced, Receiving, Failed };

    PacketAction Dispatch(const UploadHeader& packet, const unsigned char* payload, UploadHeader& reply);
    PacketAction OnAnnounce(const UploadHeader& packet, UploadHeader& reply);
    PacketAction OnSecondAnnounce(const UploadHeader& packet, std::int32_t mode, UploadHeader& reply);
    PacketAction OnBlock(const UploadHeader& packet, const unsigned char* payload);
    PacketAction OnEnd(const UploadHeader& packet, UploadHeader& reply);
    PacketAction OnCancel(UploadHeader& reply);

    bool AccessCodeMatches(const UploadHeader& packet) const;
    // Judges the packet's code; on a refusal, action and reply say how the connection ends.
    bool Admitted(const UploadHeader& packet, std::int32_t replyCommand, PacketAction& action, UploadHeader& reply);
    bool NamesPendingFile(const char* field, std::size_t width) const;
    void Fail(std::int32_t status, const char* why);
    // An announce was accepted: the file's state starts afresh.
    void Start(const std::string& rawName, CStoragePath path, std::int32_t size, bool existed);
    void Finish(FileOutcome outcome, const std::string& text);
    // A refusal by one of the site's write rules: its status, its reason in the log.
    PacketAction RefuseByRule(const UploadHeader& packet, WriteRule rule, UploadHeader& reply);
    // The file is published under storedName (its own name, or a copy's) in place of a file
    // of replacedSize bytes (-1: none): the rules count it, the hook hears of it.
    void Published(const std::string& storedName, std::int64_t replacedSize,
                   std::chrono::steady_clock::time_point dataStart);
    void LogFile(const std::string& name, std::int64_t size, const std::string& outcome,
                 const std::string& reason) const;
    PacketAction Refuse(const UploadHeader& packet, std::int32_t command, std::int32_t status,
                        const char* why, UploadHeader& reply);

    const CFileStore& m_store;
    const CSessionConfig& m_config;
    CWriteRules& m_rules;
    std::string m_strPeer;
    IAccessJudge* m_judge;
    const char* m_closeReason = "protocol violation";
    bool m_bDenied = false;
    IServerMetrics& m_metrics;
    int m_nPackets = 0;

    State m_state = State::Idle;
    std::string m_strRawName;   // szFileName of the announce, as sent
    CStoragePath m_path;
    std::int32_t m_nFileSize = 0;
    bool m_bExisted = false;    // answered status 4; a second announce may follow
    bool m_bCopy = false;       // store beside the existing file
    std::uint32_t m_uNextBlock = 0;
    std::int64_t m_llReceived = 0;
    std::chrono::steady_clock::time_point m_dataStart;  // the announce or the first block
    std::int32_t m_nFailStatus = 0;
    std::int64_t m_llExistingSize = -1;  // the file the announce found under the name, or -1
    CWriteClaim m_claim;
    CTempUpload m_temp;
    int m_nStored = 0;
};

}  // namespace zelkor
