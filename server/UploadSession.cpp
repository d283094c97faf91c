/*
 * Carries out the upload protocol for one connection, one packet and one file at a time. An
 * announce is checked for access code, name, size and write rules; blocks then fill a temporary
 * file, and the end packet publishes it under its final name. The state moves from Idle to
 * Announced to Receiving and back, with Failed for a file that went wrong midway: blocks get no
 * reply, so the status is kept and sent in answer to the end packet. The temporary and the rules'
 * claim belong to the file in progress and are dropped on each way out. The steps share their
 * state without a lock and expect to be called from one thread.
 */
#include "server/UploadSession.h"

#include "protocol/UploadReplies.h"
#include "server/Cp936.h"
#include "server/ServerLog.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zelkor {
namespace {

// The reply has only 32 bits for size and time. A file of 3,000,000,000 bytes is reported as
// 2147483647 instead of wrapping to a negative number.
std::int32_t ClampToInt32(long long value) {
    return static_cast<std::int32_t>(std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, value)));
}

// A text field as sent, up to its NUL; false when the field has none.
bool FieldText(const char* field, std::size_t width, std::string& text) {
    // On false the text is left as it was; Refuse relies on that and logs such a field as empty.
    int len = BoundedFieldLength(field, width);
    if (len < 0) return false;
    text.assign(field, static_cast<std::size_t>(len));
    return true;
}

// Wire names for a log line: UTF-8 when they convert, else with every byte above 0x7F escaped.
std::string WireNameForLog(const std::string& path, const std::string& name) {
    auto describe = [](const std::string& raw) {
        std::string utf8;
        if (Cp936ToUtf8(raw, utf8)) return LogSafe(utf8);
        std::string out;
        for (unsigned char c : raw) {
            // Room for four characters and the NUL: byte 0xB0 becomes \xB0. Bytes below 0x80 go
            // through LogSafe one by one.
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += (c >= 0x80) ? std::string(esc) : LogSafe(std::string(1, static_cast<char>(c)));
        }
        return out;
    };
    return describe(path) + "|" + describe(name);
}

// The rules of a session configured without any: the protocol's own size limit only.
CWriteRules& NoRules() {
    // Built on first use and shared by all sessions without rules of their own; C++ makes that
    // first construction thread-safe.
    static CWriteRules s_none;
    return s_none;
}

// The protocol has no status of its own for a write rule: a taken name is answered as a bad name,
// any other rule as too large. Callers rule out WriteRule::None first.
std::int32_t RefusalStatus(WriteRule rule) {
    return rule == WriteRule::NoReplace ? SRVSTAT_BAD_NAME : SRVSTAT_TOO_LARGE;
}

}  // namespace

// The judge is kept as a pointer and must outlive the session; ServeConnection declares it first,
// so it is destroyed later. Without a judge, Admitted decides by the code alone.
CUploadSession::CUploadSession(const CFileStore& store, const CSessionConfig& config, std::string peer,
                               IAccessJudge* judge, IServerMetrics& metrics)
    : m_store(store), m_config(config), m_rules(config.rules ? *config.rules : NoRules()),
      m_strPeer(std::move(peer)), m_judge(judge), m_metrics(metrics) {}

// Covers an exit by exception, where nobody called Abandon. After an explicit Abandon the state is
// Idle and this does nothing.
CUploadSession::~CUploadSession() { Abandon("connection ended"); }

PacketAction CUploadSession::OnPacket(const UploadHeader& packet, const unsigned char* payload,
                                      UploadHeader& reply) {
    // Counts unknown commands too; ServeConnection takes a count of zero as one sign of a mere
    // probe.
    ++m_nPackets;
    PacketAction action = Dispatch(packet, payload, reply);
    // The reply is filled in only for these two actions, so its status is not read for the others.
    // Counting here covers the refusals of all handlers in one place; "exists" is a question to
    // the client, not a refusal.
    if (action == PacketAction::Reply || action == PacketAction::ReplyAndClose) {
        const std::int32_t status = reply.nReplyStatus;
        if (status != UPSTAT_OK && status != UPSTAT_EXISTS) m_metrics.ReplyRefused(status);
    }
    return action;
}

// Announce and end check the access code in their handlers, cancel checks it here. A block carries
// no such check: it is taken only while a file is in progress, which needs an admitted announce.
// An unknown command closes the connection without a reply.
PacketAction CUploadSession::Dispatch(const UploadHeader& packet, const unsigned char* payload,
                                      UploadHeader& reply) {
    const std::int32_t command = packet.nCommand;
    switch (command) {
    case UPCMD_ANNOUNCE: return OnAnnounce(packet, reply);
    case UPCMD_BLOCK: return OnBlock(packet, payload);
    case UPCMD_END: return OnEnd(packet, reply);
    case UPCMD_CANCEL: {
        PacketAction refused;
        if (!Admitted(packet, UPCMD_CANCEL_ACK, refused, reply)) return refused;
        return OnCancel(reply);
    }
    default: return PacketAction::Close;
    }
}

// Does nothing when Idle, so it can be called at any point. A Failed file was already logged and
// counted by Fail; only its state is reset here.
void CUploadSession::Abandon(const char* why) {
    if (m_state == State::Idle) return;
    if (m_state != State::Failed) {
        LogFile(LogSafe(m_path.Display()), m_nFileSize, "discarded", why);
        m_metrics.FileEnded(FileOutcome::Discarded, 0, 0);
    }
    m_temp.Discard();
    m_claim.Drop();
    m_state = State::Idle;
}

bool CUploadSession::AccessCodeMatches(const UploadHeader& packet) const {
    int len = BoundedFieldLength(packet.szAccessCode, UPLOAD_ACCESS_CODE_LEN);
    const std::string& code = m_config.accessCode;
    if (len < 0 || static_cast<std::size_t>(len) != code.size()) return false;
    unsigned diff = 0;  // compares every byte, so timing says nothing about the code
    // XOR gives 0 only for equal bytes and OR keeps any difference: "abd" against "abc" ends with
    // diff 7, since 0x64 ^ 0x63 = 0x07.
    for (std::size_t i = 0; i < code.size(); ++i)
        diff |= static_cast<unsigned char>(packet.szAccessCode[i] ^ code[i]);
    return diff == 0;
}

// On true the caller goes on and action and reply are untouched. On false the caller returns
// action as it is; reply is filled in only for a wrong code, since a held-off try is closed
// without an answer. The verdict decides, not the comparison itself.
bool CUploadSession::Admitted(const UploadHeader& packet, std::int32_t replyCommand, PacketAction& action,
                              UploadHeader& reply) {
    const bool matches = AccessCodeMatches(packet);
    const AccessVerdict verdict =
        m_judge ? m_judge->Judge(matches) : (matches ? AccessVerdict::Granted : AccessVerdict::Wrong);
    if (verdict == AccessVerdict::Granted) return true;
    // A wrong code ends the connection: each guess costs a connection, which the judge can slow.
    Abandon("access code");
    m_bDenied = true;
    if (verdict == AccessVerdict::HeldOff) {
        m_closeReason = "access code tries held off";
        action = PacketAction::Close;
    } else {
        m_closeReason = "wrong access code";
        reply = MakeReply(replyCommand, SRVSTAT_ACCESS_DENIED);
        action = PacketAction::ReplyAndClose;
    }
    return false;
}

// Compares the bytes as the client sent them, not the resolved name, which may differ from them. A
// field without a NUL counts as another name.
bool CUploadSession::NamesPendingFile(const char* field, std::size_t width) const {
    std::string name;
    return FieldText(field, width, name) && name == m_strRawName;
}

// The name comes already made safe for a log line (LogSafe or WireNameForLog).
void CUploadSession::LogFile(const std::string& name, std::int64_t size, const std::string& outcome,
                             const std::string& reason) const {
    // Without a reason both the field and the brackets are left out. With one the text reads: file
    // "in/a.txt" 1200 bytes: failed (short).
    CLogEvent event("file", m_strPeer);
    event.Outcome(outcome).Field("name", name).Field("size", size);
    if (!reason.empty()) event.Field("reason", reason);
    event.Text("file \"" + name + "\" " + std::to_string(size) + " bytes: " + outcome +
               (reason.empty() ? std::string() : " (" + reason + ")"));
    event.Write();
}

// Ends the file but not the connection: the session is Idle afterwards and takes a new announce. A
// block sent after the refusal closes the connection, as OnBlock finds no file for it.
PacketAction CUploadSession::Refuse(const UploadHeader& packet, std::int32_t command, std::int32_t status,
                                    const char* why, UploadHeader& reply) {
    std::string path, name;
    FieldText(packet.szServerPath, UPLOAD_SERVER_PATH_LEN, path);
    FieldText(packet.szFileName, UPLOAD_FILE_NAME_LEN, name);
    const std::int32_t size = packet.nFileSize;
    // A file in progress has a resolved name, which Abandon logs; otherwise only the names in the
    // packet are known.
    if (m_state != State::Idle)
        Abandon(why);  // the file in progress is the one refused
    else
        LogFile(WireNameForLog(path, name), size, "refused", why);
    reply = MakeReply(command, status);
    return PacketAction::Reply;
}

// Sends nothing itself. In the Failed state OnBlock swallows the remaining blocks, and OnEnd
// answers with the status kept here.
void CUploadSession::Fail(std::int32_t status, const char* why) {
    LogFile(LogSafe(m_path.Display()), m_nFileSize, "failed", why);
    m_metrics.FileEnded(FileOutcome::Failed, 0, 0);
    m_temp.Discard();
    m_claim.Drop();
    m_nFailStatus = status;
    m_state = State::Failed;
}

// Resets all that belongs to one file, so nothing carries over from the one before. No temporary
// exists yet: the first block creates it, or the end packet for an empty file. The clock set here
// counts only for such an empty file or until it is restarted.
void CUploadSession::Start(const std::string& rawName, CStoragePath path, std::int32_t size, bool existed) {
    m_state = State::Announced;
    m_strRawName = rawName;
    m_path = std::move(path);
    m_nFileSize = size;
    m_bExisted = existed;
    m_bCopy = false;
    m_uNextBlock = 0;
    m_llReceived = 0;
    m_dataStart = std::chrono::steady_clock::now();
    m_metrics.FileStarted();
}

// text is the outcome as the text log shows it ("skipped", "stored as copy \"a (1).txt\"").
void CUploadSession::Finish(FileOutcome outcome, const std::string& text) {
    const std::string name = LogSafe(m_path.Display());
    // Publishing has to be settled with the rules before this point, because the claim is dropped
    // here. The temporary is not touched.
    m_state = State::Idle;
    m_claim.Drop();
    // Skipped and cancelled files moved nothing into place, so they are logged without timing and
    // counted with zeros.
    if (outcome != FileOutcome::Stored && outcome != FileOutcome::Copy) {
        LogFile(name, m_nFileSize, text, std::string());
        m_metrics.FileEnded(outcome, 0, 0);
        return;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_dataStart).count();
    // A clock that shows no time passed gives rate 0 instead of a division by zero. 3,000,000
    // bytes in 1.5 s give 2,000,000 bytes per second, shown as " in 1.500 s, 2.0 MB/s".
    const double rate = seconds > 0 ? static_cast<double>(m_nFileSize) / seconds : 0;
    char timing[64];
    std::snprintf(timing, sizeof timing, " in %.3f s, %.1f MB/s", seconds, rate / 1e6);
    CLogEvent("file", m_strPeer)
        .Outcome(outcome == FileOutcome::Copy ? "copy" : "stored")
        .Field("name", name)
        .Field("size", static_cast<std::int64_t>(m_nFileSize))
        .Field("seconds", seconds)
        .Field("bytes_per_second", rate)
        .Text("file \"" + name + "\" " + std::to_string(m_nFileSize) + " bytes: " + text + timing)
        .Write();
    m_metrics.FileEnded(outcome, m_nFileSize, seconds);
}

// The checks run from code to name, size, what is on disk and the rules, and the file becomes the
// one in progress only when all have passed. Until Start the state is Idle, so a refusal here is
// logged under the names in the packet.
PacketAction CUploadSession::OnAnnounce(const UploadHeader& packet, UploadHeader& reply) {
    const std::int32_t mode = packet.nMode;
    if (mode != UPMODE_DEFAULT) return OnSecondAnnounce(packet, mode, reply);
    // A new first announce ends whatever the connection had in progress.
    Abandon("new announce before its end");
    PacketAction refused;
    if (!Admitted(packet, UPCMD_ANNOUNCE_ACK, refused, reply)) return refused;

    std::string path, name;
    CStoragePath resolved;
    if (!FieldText(packet.szServerPath, UPLOAD_SERVER_PATH_LEN, path) ||
        !FieldText(packet.szFileName, UPLOAD_FILE_NAME_LEN, name) ||
        !ResolveUploadName(path, name, resolved))
        return Refuse(packet, UPCMD_ANNOUNCE_ACK, SRVSTAT_BAD_NAME, "name", reply);
    const std::int32_t size = packet.nFileSize;
    // The wire size is a signed 32-bit number: 3,000,000,000 stored in it arrives as -1294967296.
    // Zero is a valid size.
    if (size < 0) return Refuse(packet, UPCMD_ANNOUNCE_ACK, SRVSTAT_TOO_LARGE, "size", reply);

    struct stat st;
    CFileStore::Found found = m_store.Lookup(resolved, st);
    if (found == CFileStore::Found::Other)
        return Refuse(packet, UPCMD_ANNOUNCE_ACK, SRVSTAT_BAD_NAME, "not a storable file", reply);
    // -1 means the name is free, while 0 means an empty file is there; hence the tests for >= 0
    // rather than > 0.
    const std::int64_t existing = found == CFileStore::Found::File ? static_cast<std::int64_t>(st.st_size) : -1;
    // Blocks right after "exists" replace the file; a copy claims again at its announce.
    const WriteRule rule = m_rules.Claim(size, existing, existing >= 0, m_claim);
    if (rule != WriteRule::None) return RefuseByRule(packet, rule, reply);

    Start(name, std::move(resolved), size, existing >= 0);
    m_llExistingSize = existing;
    reply = MakeReply(UPCMD_ANNOUNCE_ACK, UPSTAT_OK);
    // st is read only when Lookup found a file. The client then either sends blocks, which
    // replaces that file, or answers with a second announce to copy or skip.
    if (m_bExisted) {
        reply.nReplyStatus = UPSTAT_EXISTS;
        reply.tServerModified = ClampToInt32(st.st_mtime);
        reply.nServerSize = ClampToInt32(st.st_size);
    }
    return PacketAction::Reply;
}

// Handles the client's answer to "exists". Skip ends the file here, so no end packet is expected
// for it; copy leaves it in progress and only changes how OnEnd publishes it.
PacketAction CUploadSession::OnSecondAnnounce(const UploadHeader& packet, std::int32_t mode, UploadHeader& reply) {
    PacketAction refused;
    if (!Admitted(packet, UPCMD_ANNOUNCE_ACK, refused, reply)) return refused;
    // Only the answer to "exists", before any data, and for that same file.
    const bool expected = (mode == UPMODE_COPY || mode == UPMODE_SKIP) && m_state == State::Announced &&
                          m_bExisted && NamesPendingFile(packet.szFileName, UPLOAD_FILE_NAME_LEN);
    if (!expected) return Refuse(packet, UPCMD_ANNOUNCE_ACK, SRVSTAT_PROTOCOL, "announce out of place", reply);
    // The question can be answered once: a repeated copy or skip is refused as out of place and
    // ends the file.
    m_bExisted = false;
    reply = MakeReply(UPCMD_ANNOUNCE_ACK, UPSTAT_OK);
    if (mode == UPMODE_SKIP) {
        Finish(FileOutcome::Skipped, "skipped");
    } else {
        // A copy adds a file beside the existing one: the rules judge it as a new file. The
        // control does not read this reply; the refusal reaches it at the end.
        const WriteRule rule = m_rules.Claim(m_nFileSize, m_llExistingSize, false, m_claim);
        if (rule != WriteRule::None) {
            Fail(RefusalStatus(rule), WriteRuleReason(rule));
            reply = MakeReply(UPCMD_ANNOUNCE_ACK, m_nFailStatus);
            return PacketAction::Reply;
        }
        // Makes OnEnd publish with CommitCopy, which picks the free name and reports it.
        m_bCopy = true;
        m_dataStart = std::chrono::steady_clock::now();  // the user's answer took its time
    }
    return PacketAction::Reply;
}

// Returns Close without a file in progress and None otherwise, so an error in the data shows only
// in the reply to the end packet.
PacketAction CUploadSession::OnBlock(const UploadHeader& packet, const unsigned char* payload) {
    if (m_state == State::Idle) {
        CLogEvent("protocol", m_strPeer).Outcome("closed").Field("reason", std::string("data block without an announce"))
            .Text("data block without an announce").Write();
        return PacketAction::Close;
    }
    if (m_state == State::Failed) return PacketAction::None;  // the rest of a refused file
    const std::uint32_t number = packet.uBlockNo, length = packet.uBlockLen;
    // The first check that fails decides the reason. Numbers must run 0, 1, 2 without gap or
    // repeat. With 10000 bytes announced and 8192 received, a block of 4096 would make 12288 and
    // fails before anything is written. The temporary is created by the first block that passes
    // these checks.
    if (!NamesPendingFile(packet.szBlockName, UPLOAD_BLOCK_NAME_LEN)) {
        Fail(SRVSTAT_BAD_DATA, "block of another file");
    } else if (number != m_uNextBlock) {
        Fail(SRVSTAT_BAD_DATA, "block out of order");
    } else if (m_llReceived + length > m_nFileSize) {
        Fail(SRVSTAT_BAD_DATA, "more data than announced");
    } else if ((!m_temp.IsOpen() && !m_temp.Create(m_store, m_path)) || !m_temp.Write(payload, length)) {
        Fail(SRVSTAT_STORAGE, "cannot write");
    } else {
        // Restarts the clock, so the wait between announce and data does not lower the logged
        // rate.
        if (number == 0) m_dataStart = std::chrono::steady_clock::now();
        m_state = State::Receiving;
        m_bExisted = false;
        ++m_uNextBlock;
        m_llReceived += length;
    }
    return PacketAction::None;
}

PacketAction CUploadSession::OnEnd(const UploadHeader& packet, UploadHeader& reply) {
    PacketAction refused;
    if (!Admitted(packet, UPCMD_END_ACK, refused, reply)) return refused;
    if (m_state == State::Idle) return Refuse(packet, UPCMD_END_ACK, SRVSTAT_PROTOCOL, "end without announce", reply);
    // The failure was logged when it happened; here the client learns of it. Going back to Idle
    // lets the next file use the same connection.
    if (m_state == State::Failed) {
        reply = MakeReply(UPCMD_END_ACK, m_nFailStatus);
        m_state = State::Idle;
        return PacketAction::Reply;
    }
    // The size is sent again and must equal both the announced size and the bytes received. An
    // empty file has had no block, so its temporary is created in this chain just before it is
    // published.
    const std::int32_t size = packet.nFileSize;
    if (!NamesPendingFile(packet.szFileName, UPLOAD_FILE_NAME_LEN)) {
        Fail(SRVSTAT_PROTOCOL, "end of another file");
    } else if (size != m_nFileSize || m_llReceived != m_nFileSize) {
        Fail(SRVSTAT_BAD_DATA, "short");
    } else if (!m_temp.IsOpen() && !m_temp.Create(m_store, m_path)) {
        Fail(SRVSTAT_STORAGE, "cannot write");
    } else {
        std::string copyName;
        // Stays -1 unless CommitReplace reports the size of a file it replaced; Published tells
        // "replaced" from "stored" by it.
        std::int64_t replacedSize = -1;
        bool taken = false;  // --no-replace, and another upload stored the name meanwhile
        bool stored;
        // Copy is asked first, since it takes a free name and so fits --no-replace too. Under that
        // option CommitNew is used, because the name may have been taken since the announce
        // looked.
        if (m_bCopy)
            stored = m_temp.CommitCopy(copyName);
        else if (m_rules.NoReplace())
            stored = m_temp.CommitNew(taken);
        else
            stored = m_temp.CommitReplace(replacedSize);
        // Looked at before stored, so a name taken meanwhile gets its own status and count instead
        // of passing for a storage error.
        if (taken) {
            m_rules.Refused(WriteRule::NoReplace);
            Fail(SRVSTAT_BAD_NAME, WriteRuleReason(WriteRule::NoReplace));
        } else if (!stored) {
            Fail(SRVSTAT_STORAGE, "cannot store");
        } else {
            ++m_nStored;
            // Comes before Finish, which drops the claim that this call settles with the rules.
            Published(m_bCopy ? copyName : m_path.fileName, replacedSize, m_dataStart);
            if (m_bCopy)
                Finish(FileOutcome::Copy, "stored as copy \"" + LogSafe(copyName) + "\"");
            else
                Finish(FileOutcome::Stored, "stored");
            reply = MakeReply(UPCMD_END_ACK, UPSTAT_OK);
            return PacketAction::Reply;
        }
    }
    // Each failed branch above has left its status through Fail. The client hears it now, so the
    // Failed state is not kept.
    reply = MakeReply(UPCMD_END_ACK, m_nFailStatus);
    m_state = State::Idle;
    return PacketAction::Reply;
}

PacketAction CUploadSession::RefuseByRule(const UploadHeader& packet, WriteRule rule, UploadHeader& reply) {
    return Refuse(packet, UPCMD_ANNOUNCE_ACK, RefusalStatus(rule), WriteRuleReason(rule), reply);
}

// Settles the claim with the rules in any case, and builds an event only when a hook is set. For a
// copy, requested stays "in/a.txt" while path becomes "in/a (1).txt".
void CUploadSession::Published(const std::string& storedName, std::int64_t replacedSize,
                               std::chrono::steady_clock::time_point dataStart) {
    m_rules.Published(m_claim, m_nFileSize, replacedSize);
    if (!m_config.hooks) return;
    CStoredEvent event;
    event.requested = m_path.Display();
    // Works on a copy, because Finish still logs m_path, the name asked for.
    CStoragePath stored = m_path;
    stored.fileName = storedName;
    event.path = stored.Display();
    // A replaced size of 0 still means "replaced": an empty file was there.
    event.outcome = m_bCopy ? "copy" : replacedSize >= 0 ? "replaced" : "stored";
    event.size = m_nFileSize;
    event.client = m_strPeer;
    event.instance = m_config.instance;
    event.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - dataStart).count();
    event.storedAt = std::time(nullptr);
    m_config.hooks->Post(std::move(event));
}

// Dispatch has already checked the access code. The answer is OK with or without a file in
// progress, so a late or repeated cancel does no harm.
PacketAction CUploadSession::OnCancel(UploadHeader& reply) {
    // A Failed file was logged and counted by Fail and its temporary dropped there, so only its
    // state is reset.
    if (m_state != State::Idle && m_state != State::Failed) {
        // Finish leaves the temporary alone, so it has to be dropped here.
        m_temp.Discard();
        Finish(FileOutcome::Cancelled, "cancelled");
    }
    m_state = State::Idle;
    reply = MakeReply(UPCMD_CANCEL_ACK, UPSTAT_OK);
    return PacketAction::Reply;
}

}  // namespace zelkor
