// What the server counts while it runs. The session and the accept loop report events
// here; the default methods do nothing, so code that runs without a metrics endpoint
// (tests, the fuzzer) passes NoMetrics().
#pragma once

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
    // A reply with a status other than 0 and 4 went out; status 1 is a wrong access code.
    virtual void ReplyRefused(std::int32_t /*status*/) {}
};

// An instance that counts nothing.
IServerMetrics& NoMetrics();

}  // namespace zelkor
