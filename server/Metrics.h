// What the server counts while it runs. The session and the accept loop report events
// here; the default methods do nothing, so code that runs without a metrics endpoint
// (tests, the fuzzer) passes NoMetrics().
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelkor {

// Why a connection was closed before anything was read from it.
enum class RefusalReason {
    Allow,          // the address is outside every --allow network
    PerAddressCap,  // --max-clients-per-address connections from that address already
    ClientCap,      // --max-clients connections already
    Backoff,        // the address is held back after wrong access codes
    NoThread,       // no thread could be started for it (task limit, memory)
};

// How a file that was accepted by an announce left the connection.
enum class FileOutcome {
    Stored,     // written under its own name (new or replaced)
    Copy,       // kept beside an existing file under a numbered name
    Skipped,    // the client chose not to send it
    Failed,     // refused after data had started (bad data, storage fault)
    Cancelled,  // the client cancelled it
    Discarded,  // the connection ended, or a new announce came, before its end
};

// Which of the site's write rules refused a file (WriteRules.h); None lets it through.
enum class WriteRule { None, MaxFileSize, QuotaBytes, QuotaFiles, NoReplace };

// How a hook run for a stored file ended (HookRunner.h).
enum class HookResult {
    Succeeded,  // exited with 0
    Failed,     // exited otherwise, was killed, or could not be started
    TimedOut,   // ran past its time-out and was killed
    Dropped,    // never run: the queue was full, or the server stopped first
};

class IServerMetrics {
public:
    virtual ~IServerMetrics() = default;

    virtual void ConnectionAccepted() {}
    virtual void ConnectionRefused(RefusalReason) {}
    // A connection's serving thread starts and ends (the active-connections gauge).
    virtual void ConnectionOpened() {}
    virtual void ConnectionClosed() {}
    // An announce was accepted: the file is in flight until FileEnded.
    virtual void FileStarted() {}
    // bytes and seconds count for Stored and Copy only.
    virtual void FileEnded(FileOutcome, std::int64_t /*bytes*/, double /*seconds*/) {}
    // A file stored by the HTTP upload door (Stored or Copy): counted with the control's
    // files and bytes, but not in the in-flight gauge, which only announces raise.
    virtual void FileStoredOverHttp(FileOutcome, std::int64_t /*bytes*/, double /*seconds*/) {}
    // A reply with a status other than 0 and 4 went out; status 1 is a wrong access code.
    virtual void ReplyRefused(std::int32_t /*status*/) {}
    // A file was refused by one of the site's write rules.
    virtual void WriteRefused(WriteRule) {}
    // The root's use as the quota counts it changed (only with a quota).
    virtual void RootUse(std::int64_t /*bytes*/, std::int64_t /*files*/) {}
    // Stored-file hooks: one ended, or the queue's length changed.
    virtual void HookEnded(HookResult) {}
    virtual void HookQueueLength(std::size_t) {}
};

// An instance that counts nothing.
IServerMetrics& NoMetrics();

}  // namespace zelkor
