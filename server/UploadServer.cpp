/*
 * Runs the listening side of the server: Start prepares the root, the write rules, the hook and
 * the sockets, then Run accepts connections until a stop or a lost lease. An accepted connection
 * passes the address list, the client cap and the client table, and is then served on a thread of
 * its own by a session that shares the store, rules, metrics and hook with the HTTP door. A pipe
 * carries the stop: one byte written to it wakes the accept loop and the connection channels,
 * which all hold its read end. Start has to succeed before Run, and the uploads end before the
 * hook runner they post to.
 */
#include "server/UploadServer.h"

#include "server/PacketChannel.h"
#include "server/ProcessFigures.h"
#include "server/ServerLog.h"
#include "server/SocketChannel.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelkor {
namespace {

// A connection that ended by an exception: its files were discarded with it. The log line
// itself may fail (no memory): the server goes on without it.
void LogConnectionFault(const std::string& peer, const char* what) noexcept {
    // Serve calls this from its catch handlers, where a second exception would leave the thread
    // function and end the process.
    try {
        CLogEvent("connection", peer)
            .Level(LogLevel::Warning)
            .Outcome("failed")
            .Field("reason", std::string("internal error: ") + what)
            .Text(std::string("connection ended by an internal error: ") + what)
            .Write();
    } catch (...) {
    }
}

std::string AddressText(const sockaddr_storage& address) {
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (address.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
        port = ntohs(a.sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &a.sin6_addr, host, sizeof host);
    port = ntohs(a.sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

// The session's access judge: the table's verdict for this connection's address.
class CAddressJudge : public IAccessJudge {
public:
    CAddressJudge(CClientTable& table, const CNetAddress& address) : m_table(table), m_address(address) {}
    // Runs on the connection's thread, while the accepting thread may be calling Admit on the same
    // table. Right codes are reported as well as wrong ones.
    AccessVerdict Judge(bool codeMatches) override {
        return m_table.JudgeCode(m_address, codeMatches, ClientClock::now());
    }

private:
    CClientTable& m_table;
    CNetAddress m_address;
};

int PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

}  // namespace

// The connection threads use this object's members, so they are woken and joined before any member
// is destroyed. After a finished Run there is nothing left to join.
CUploadServer::~CUploadServer() {
    Stop();
    JoinAll();
}

// The steps build on each other, so their order matters. On failure it returns false at once; what
// was already opened or started stays in its member and is released with the object.
bool CUploadServer::Start(const CServerOptions& options, std::string& error) {
    NoteProcessStart();
    m_options = options;
    m_config.accessCode = options.accessCode;
    m_config.instance = options.sharedInstance;
    CWriteLimits limits;
    limits.maxFileSize = options.maxFileSize;
    limits.quotaBytes = options.quotaBytes;
    limits.quotaFiles = options.quotaFiles;
    limits.noReplace = options.noReplace;
    // m_rules owns the object; sessions reach it through the bare pointer in m_config, and the
    // HTTP door through a reference, so all upload paths are judged by the same rules.
    m_rules = std::make_unique<CWriteRules>(limits, m_metrics);
    m_config.rules = m_rules.get();
    m_store.SetFileMode(options.fileMode);
    CClientPolicy policy;
    policy.maxPerAddress = options.maxClientsPerAddress;
    m_clients = std::make_unique<CClientTable>(policy);
    // Set before the clean-up further down. With time-outs of 300 and 30 seconds, the age passed
    // is 300 + 30 + 60 = 390 seconds.
    if (!options.sharedInstance.empty()) {
        // Another instance's temporary is abandoned once it is unowned and older than a live
        // upload lets it get: data at least every idle time-out, each packet within its own.
        m_store.ShareAs(options.sharedInstance,
                        std::chrono::seconds(options.idleTimeoutSeconds + options.packetTimeoutSeconds + 60));
    }
    // The lock works on the descriptor that Open provides, so it is tried only after Open
    // succeeded.
    if (!m_store.Open(options.root, error) ||
        !m_rootLock.Acquire(m_store.RootFd(), options.root, error, options.sharedInstance))
        return false;
    m_rootLock.StartRenewing();
    // Temporaries are removed only with the root's lock held, and before the rules open the store,
    // so a quota count does not meet the files removed here.
    int stale = m_store.RemoveUnownedTemporaries();
    if (stale > 0) LogLine("removed " + std::to_string(stale) + " temporary file(s) left by an earlier run");
    if (!m_rules->Open(m_store, error)) return false;
    // Without a command m_config.hooks is not set here and the HTTP door gets a null pointer; a
    // session checks for null before it posts.
    if (!options.onStored.empty()) {
        CHookConfig hook;
        hook.command = options.onStored;
        hook.queueLimit = static_cast<std::size_t>(options.hookQueue);
        hook.timeout = std::chrono::seconds(options.hookTimeoutSeconds);
        m_hooks = std::make_unique<CHookRunner>(hook, m_metrics);
        if (!m_hooks->Start(error)) return false;
        m_config.hooks = m_hooks.get();
    }

    int pipeFds[2];
    // Non-blocking, so the write in Stop cannot hang even when the pipe is full; close-on-exec, so
    // a program started by this process does not inherit the ends.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot create pipe: ") + std::strerror(errno);
        return false;
    }
    m_stopRead.reset(pipeFds[0]);
    m_stopWrite.reset(pipeFds[1]);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string port = std::to_string(options.port);
    // The numeric flags make a host name fail here instead of starting a name lookup.
    if (::getaddrinfo(options.bindAddress.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        error = "not a numeric IPv4 or IPv6 address: " + options.bindAddress;
        return false;
    }
    // Frees the address list on each return below. Only its first entry is used.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(found, &::freeaddrinfo);
    m_listen.reset(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int on = 1;
    if (!m_listen || ::setsockopt(m_listen.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(m_listen.get(), found->ai_addr, found->ai_addrlen) != 0 || ::listen(m_listen.get(), 64) != 0) {
        error = "cannot listen on " + options.bindAddress + " port " + port + ": " + std::strerror(errno);
        m_listen.reset();
        return false;
    }
    // Asks the socket for its address rather than repeating the options: with port 0 the kernel
    // picks the port, and only the socket knows which.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(m_listen.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    m_strListen = AddressText(bound);
    m_nPort = PortOf(bound);

    if (options.http.Enabled() && !StartHttpDoor(options, error)) {
        m_listen.reset();
        return false;
    }
    // Both callbacks capture this and can run on a request at any time from here on. A health
    // request that comes before the end of Start is told "not accepting connections".
    if (!options.metricsAddress.empty()) {
        m_endpoint = std::make_unique<CMetricsEndpoint>([this] { return m_metrics.Text(); },
                                                        [this] { return HealthProblem(); });
        if (!m_endpoint->Start(options.metricsAddress, options.metricsPort, error)) {
            m_endpoint.reset();
            m_listen.reset();
            return false;
        }
    }
    m_bAccepting = true;
    return true;
}

// Needs the store, the opened rules and the hook runner in place, since the endpoint keeps using
// them. The key is loaded first, so a bad key file fails before anything listens. When the
// endpoint cannot start it is dropped, and HttpAddress gives "" again.
bool CUploadServer::StartHttpDoor(const CServerOptions& options, std::string& error) {
    CGrantKey key;
    if (!key.Load(options.http.grantKeyFile, error)) return false;
    CTusConfig config;
    config.origins = options.http.origins;
    config.expiry = std::chrono::seconds(options.http.uploadExpirySeconds);
    config.maxConnections = options.maxClients;
    config.maxConnectionsPerAddress = options.maxClientsPerAddress;
    config.idleSeconds = options.packetTimeoutSeconds;
    config.instance = options.sharedInstance;
    m_tusMetrics = std::make_unique<CTusPrometheusMetrics>(m_metrics.Registry());
    m_tus = std::make_unique<CTusEndpoint>(m_store, *m_rules, m_hooks.get(), std::move(key), config, m_metrics,
                                           *m_tusMetrics);
    if (m_tus->Start(options.http.address, options.http.port, error)) return true;
    m_tus.reset();
    return false;
}

// Reports the first problem found. After a lost lease the answer soon becomes "not accepting
// connections", because LeaseLostNow also calls Stop.
std::string CUploadServer::HealthProblem() const {
    if (!m_bAccepting) return "not accepting connections";
    std::string lease;
    if (!m_rootLock.Valid(lease)) return "lease lost: " + lease;
    if (!m_store.CanCreateFiles()) return std::string("root does not take files: ") + std::strerror(errno);
    return std::string();
}

// Does no more than an atomic store and one write(2), which is what lets a signal handler call it.
// Before Start has made the pipe it only clears the flag; a repeated call adds another byte and
// changes nothing else.
void CUploadServer::Stop() {
    m_bAccepting = false;
    if (m_stopWrite) {
        char byte = 1;
        ssize_t ignored = ::write(m_stopWrite.get(), &byte, 1);  // the pipe stays readable: all see it
        (void)ignored;
    }
}

void CUploadServer::Run() {
    for (;;) {
        if (LeaseLostNow()) break;
        pollfd fds[2] = {{m_listen.get(), POLLIN, 0}, {m_stopRead.get(), POLLIN, 0}};
        // Woken every renewal at least, to look at the lease.
        const int wait = static_cast<int>(LEASE_RENEWAL.count());
        if (::poll(fds, 2, wait) < 0) {
            // A signal handler may just have called Stop; the next poll then returns at once,
            // because the pipe is readable.
            if (errno == EINTR) continue;
            break;
        }
        // The stop is looked at before the listener, so a connection that arrives together with it
        // is not accepted. When neither is ready the wait ran out, and the loop goes round to
        // check the lease.
        if (fds[1].revents) break;
        if (!fds[0].revents) continue;
        sockaddr_storage peerAddress{};
        socklen_t length = sizeof peerAddress;
        CUniqueFd socket(::accept4(m_listen.get(), reinterpret_cast<sockaddr*>(&peerAddress), &length, SOCK_CLOEXEC));
        if (!socket) {
            // These three pass by themselves: a signal, nothing to accept after all, or a client
            // that left while still queued. Other errors are logged and followed by a pause, or a
            // lasting one would spin the loop.
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
                LogLine(std::string("accept failed: ") + std::strerror(errno));
                ::poll(nullptr, 0, 100);  // out of descriptors: give the others time to finish
            }
            continue;
        }
        Accept(std::move(socket), peerAddress);
    }
    // The hook runner goes last: sessions and the HTTP door hold a bare pointer to it and may post
    // a stored file until they have ended.
    JoinAll();
    m_tus.reset();  // HTTP requests end too: a body being read stops where it is, resumable
    // The hook running now gets a moment; the whole stop stays within a second.
    if (m_hooks) m_hooks->Stop(std::chrono::milliseconds(300));
}

// Stop is called as well as returning true, because leaving the loop would not wake the connection
// threads that Run then joins. The flag lets the caller of Run tell this end from an ordinary
// stop.
bool CUploadServer::LeaseLostNow() {
    std::string problem;
    if (m_rootLock.Valid(problem)) return false;
    // Another process may hold this root or this instance's name now: serving beside it would
    // let two writers and two clean-ups meet.
    CLogEvent("lease")
        .Level(LogLevel::Warning)
        .Outcome("lost")
        .Field("reason", problem)
        .Text("stops taking uploads, its lease is lost: " + problem)
        .Write();
    m_bLeaseLost = true;
    Stop();
    return true;
}

// An empty list admits every address; otherwise one matching range is enough.
bool CUploadServer::Allowed(const CNetAddress& address) const {
    if (m_options.allow.empty()) return true;
    for (const CAddressRange& range : m_options.allow)
        if (range.Contains(address)) return true;
    return false;
}

// The metric counts each refusal, while the log line goes through the throttle, so the figures
// stay complete when lines are held back.
void CUploadServer::Refuse(const std::string& peer, RefusalReason reason, const std::string& why, CLogThrottle& log) {
    m_metrics.ConnectionRefused(reason);
    log.Line(CLogEvent("connection", peer).Level(LogLevel::Warning).Outcome("refused").Field("reason", why)
                 .Text("connection refused: " + why));
}

// The checks go from cheap to costly, and each early return closes the socket, which this function
// owns. Runs only on the thread that is in Run.
void CUploadServer::Accept(CUniqueFd socket, const sockaddr_storage& peerAddress) {
    const CNetAddress address = AddressOf(peerAddress);
    std::string peer = AddressText(peerAddress);
    if (!Allowed(address)) {  // before anything is read
        Refuse(peer, RefusalReason::Allow, "not in --allow", m_outsideLog);
        return;
    }
    // Finished workers stay in the list until reaped and would count against the cap. With a cap
    // of 8 and 8 workers of which 2 are done, reaping leaves 6 and the connection goes on.
    ReapFinished();
    if (m_workers.size() >= static_cast<std::size_t>(m_options.maxClients)) {
        Refuse(peer, RefusalReason::ClientCap, std::to_string(m_options.maxClients) + " clients already", m_fullLog);
        return;
    }
    // Holds the connection's place in the client table. It moves into the thread with the socket,
    // and ServeConnection gives it back.
    CClientSlot slot;
    switch (m_clients->Admit(address, ClientClock::now(), slot)) {
    case CClientTable::Admission::Admitted: break;
    case CClientTable::Admission::OverAddressCap:
        Refuse(peer, RefusalReason::PerAddressCap,
               std::to_string(m_options.maxClientsPerAddress) + " clients from this address already", m_addressFullLog);
        return;
    case CClientTable::Admission::BackingOff:
        m_metrics.ConnectionRefused(RefusalReason::Backoff);
        return;  // logged by the table, once per address and interval
    }
    int on = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The list holds pointers, so the reference passed to the thread stays valid while other
    // workers are added or erased. Only the accepting thread, and later the destructor, touches
    // the list, so it has no lock.
    m_workers.push_back(std::make_unique<CWorker>());
    CWorker& worker = *m_workers.back();
    try {
        worker.thread = std::thread(&CUploadServer::Serve, this, std::move(socket), std::move(slot), peer, address,
                                    std::ref(worker));
    } catch (const std::exception& e) {
        // Out of threads or memory (a task limit, memory pressure): this connection is
        // refused (its socket and slot went with the thread's arguments), the others go
        // on, and the next one tries again.
        m_workers.pop_back();
        Refuse(peer, RefusalReason::NoThread, std::string("cannot start a thread (") + e.what() + ")", m_threadLog);
        return;
    }
    m_metrics.ConnectionAccepted();
}

void CUploadServer::Serve(CUniqueFd socket, CClientSlot slot, const std::string& peer, const CNetAddress& address,
                          CWorker& worker) {
    // Opened and closed are counted on this thread, around the catch blocks, so they stay paired
    // when the connection ends by an exception.
    m_metrics.ConnectionOpened();
    try {
        ServeConnection(std::move(socket), std::move(slot), peer, address);
    } catch (const std::exception& fault) {
        LogConnectionFault(peer, fault.what());
    } catch (...) {
        LogConnectionFault(peer, "unknown exception");
    }
    m_metrics.ConnectionClosed();
    // Must stay the last use of worker: once it is set, the accepting thread may join this thread
    // and destroy the object.
    worker.done = true;
}

void CUploadServer::ServeConnection(CUniqueFd socket, CClientSlot slot, const std::string& peer,
                                    const CNetAddress& address) {
    CConnectionEnd end{ConnectionEnd::ReceiveError, ""};
    std::string why;
    // Copied out of the session, which is gone when the log line is written.
    int stored, packets;
    bool denied;
    {
        CAddressJudge judge(*m_clients, address);
        CUploadSession session(m_store, m_config, peer, &judge, m_metrics);
        CSocketChannel channel(socket.get(), m_stopRead.get(), m_options.idleTimeoutSeconds,
                               m_options.packetTimeoutSeconds);
        end = ServePackets(channel, session);
        why = end.text;
        // Gives a file still in progress the real reason in its log line. The session's destructor
        // then finds nothing to discard.
        session.Abandon(end.text);
        stored = session.StoredFiles();
        denied = session.DeniedAccess();
        packets = session.Packets();
    }
    // Socket and slot go only after the session has dropped its temporary and its claim, and
    // before the log is written, so the client's place does not wait for that.
    socket.reset();
    slot.Reset();
    // A guess per line would let a guesser fill the log: the client table reports those.
    // A balancer's or monitor's probe connects and closes (or resets) without a packet.
    const bool probe =
        packets == 0 && (end.reason == ConnectionEnd::ClosedByClient || end.reason == ConnectionEnd::ReceiveError);
    // A connection refused at its first code gets no line here; one that stored 3 files and then
    // sent a wrong code still does.
    if (!denied || stored > 0) {
        CLogEvent("connection", peer)
            .Level(probe ? LogLevel::Debug : LogLevel::Info)
            .Outcome("ended")
            .Field("reason", why)
            .Field("files_stored", static_cast<std::int64_t>(stored))
            .Text("connection ended (" + why + "), " + std::to_string(stored) + " file(s) stored")
            .Write();
    }
}

void CUploadServer::ReapFinished() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        // done is the thread's last action, so this join hardly waits.
        if ((*it)->done) {
            (*it)->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

// Waits as long as the slowest connection takes, so callers stop the server first. Clearing the
// list makes a second call, from the destructor after Run, do nothing.
void CUploadServer::JoinAll() {
    for (auto& worker : m_workers)
        if (worker->thread.joinable()) worker->thread.join();
    m_workers.clear();
}

}  // namespace zelkor
