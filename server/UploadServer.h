// The listening server: accepts connections and serves each on its own thread.
#pragma once

#include "server/ClientTable.h"
#include "server/FileStore.h"
#include "server/HookRunner.h"
#include "server/MetricsEndpoint.h"
#include "server/PrometheusMetrics.h"
#include "server/RootLock.h"
#include "server/ServerLog.h"
#include "server/ServerOptions.h"
#include "server/UniqueFd.h"
#include "server/UploadSession.h"
#include "server/WriteRules.h"
#include "server/tus/TusEndpoint.h"
#include "server/tus/TusMetrics.h"

#include <atomic>
#include <list>
#include <memory>
#include <sys/socket.h>
#include <string>
#include <thread>

namespace zelkor {

class CUploadServer {
public:
    CUploadServer() = default;
    CUploadServer(const CUploadServer&) = delete;
    CUploadServer& operator=(const CUploadServer&) = delete;
    ~CUploadServer();

    // Opens and locks the root, removes temporaries no live server owns, counts the root for
    // a quota, starts the stored-file hook, binds and listens; with --metrics also starts the
    // HTTP endpoint.
    bool Start(const CServerOptions& options, std::string& error);
    // "127.0.0.1:40123" once started.
    const std::string& ListenAddress() const { return m_strListen; }
    int Port() const { return m_nPort; }
    // "127.0.0.1:9464", or "" without --metrics.
    std::string MetricsAddress() const { return m_endpoint ? m_endpoint->Address() : std::string(); }
    // "127.0.0.1:8443", or "" without --http.
    std::string HttpAddress() const { return m_tus ? m_tus->Address() : std::string(); }
    // "" while the root takes files and the server accepts connections, else why not.
    std::string HealthProblem() const;
    // The site's write rules and the stored-file hook (null without --on-stored), for every
    // upload path of this server.
    CWriteRules& WriteRules() { return *m_rules; }
    CHookRunner* Hooks() { return m_hooks.get(); }
    // Accepts and serves until Stop, or until the root's lease is lost (then LeaseLost());
    // then waits for every connection to end and stops the hook.
    void Run();
    bool LeaseLost() const { return m_bLeaseLost; }
    // Safe from a signal handler and from any thread.
    void Stop();

private:
    struct CWorker {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    // A new connection: served on a thread of its own, or closed at once with the reason logged.
    void Accept(CUniqueFd socket, const sockaddr_storage& peerAddress);
    // The connection thread's entry: whatever one connection throws ends that connection only.
    // (The thread keeps its own copies of peer and address.)
    void Serve(CUniqueFd socket, CClientSlot slot, const std::string& peer, const CNetAddress& address,
               CWorker& worker);
    void ServeConnection(CUniqueFd socket, CClientSlot slot, const std::string& peer, const CNetAddress& address);
    // True (and the server stopping) once the root's lease is lost.
    bool LeaseLostNow();
    bool Allowed(const CNetAddress& address) const;
    // Counts a connection closed before any read and logs it through its reason's throttle.
    void Refuse(const std::string& peer, RefusalReason reason, const std::string& why, CLogThrottle& log);
    void ReapFinished();
    // --http: the grant key, then the HTTP upload door on the same store, rules and hook.
    bool StartHttpDoor(const CServerOptions& options, std::string& error);
    void JoinAll();

    CServerOptions m_options;
    CSessionConfig m_config;
    CFileStore m_store;
    CRootLock m_rootLock;
    CUniqueFd m_listen;
    CUniqueFd m_stopRead;
    CUniqueFd m_stopWrite;
    std::string m_strListen;
    int m_nPort = 0;
    std::list<std::unique_ptr<CWorker>> m_workers;
    std::unique_ptr<CClientTable> m_clients;
    // Refusals that clients can cause at will, one throttle per reason.
    CLogThrottle m_outsideLog{std::chrono::seconds(10)};
    CLogThrottle m_fullLog{std::chrono::seconds(10)};
    CLogThrottle m_addressFullLog{std::chrono::seconds(10)};
    CLogThrottle m_threadLog{std::chrono::seconds(10)};
    std::atomic<bool> m_bAccepting{false};
    bool m_bLeaseLost = false;
    CPrometheusMetrics m_metrics;
    std::unique_ptr<CWriteRules> m_rules;
    std::unique_ptr<CHookRunner> m_hooks;
    std::unique_ptr<CTusPrometheusMetrics> m_tusMetrics;
    std::unique_ptr<CTusEndpoint> m_tus;
    std::unique_ptr<CMetricsEndpoint> m_endpoint;  // last: stops answering before the rest goes
};

}  // namespace zelkor
