// The HTTP upload door (--http): the tus 1.0.0 resumable-upload protocol with its creation,
// creation-with-upload, termination, expiration and checksum extensions, under /uploads/,
// for browsers and any tus client. Every request carries a grant the site signed
// (UploadGrant.h); names go through the server's name rules; a finished upload is
// published as the control's are (flushed, renamed into place, folder synced, before the
// last answer), under the site's write rules, and the stored-file hook hears of it.
// Served by libmicrohttpd on a daemon of its own (not the metrics endpoint's: that one is
// for the administration network, this one faces browsers, with its own threads, limits
// and time-outs, and a flood of uploads must not delay a health check).
#pragma once

#include "server/FileStore.h"
#include "server/HookRunner.h"
#include "server/HttpLibraryLog.h"
#include "server/Metrics.h"
#include "server/ServerLog.h"
#include "server/WriteRules.h"
#include "server/tus/TusMetrics.h"
#include "server/tus/TusUploadFolder.h"
#include "server/tus/UploadGrant.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct MHD_Connection;
struct MHD_Daemon;

namespace zelkor {

struct CTusConfig {
    std::vector<std::string> origins;    // CORS: pages from these origins may upload
    std::chrono::seconds expiry{86400};  // an upload with no byte for this long is removed
    int maxConnections = 64;             // connections at once (--max-clients)
    int maxConnectionsPerAddress = 16;   // from one client address (--max-clients-per-address)
    int idleSeconds = 30;                // a connection silent this long is closed (--packet-timeout)
    std::string instance;                // --shared-root NAME, for the hook's events
};

class CTusEndpoint {
public:
    CTusEndpoint(const CFileStore& store, CWriteRules& rules, CHookRunner* hooks, CGrantKey key, CTusConfig config,
                 IServerMetrics& serverMetrics, ITusMetrics& metrics);
    CTusEndpoint(const CTusEndpoint&) = delete;
    CTusEndpoint& operator=(const CTusEndpoint&) = delete;
    // Stops answering, then the expiry sweep.
    ~CTusEndpoint();

    // Opens the uploads' folder, removes what expired, listens (numeric IPv4, port 0 picks one).
    bool Start(const std::string& address, int port, std::string& error);
    const std::string& Address() const { return m_strAddress; }

    // Removes expired uploads now (the sweep runs by itself too); returns how many.
    int SweepExpired();

private:
    struct CRequest;
    static int OnRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                         const char* version, const char* uploadData, std::size_t* uploadDataSize, void** requestState);
    static void OnCompleted(void* self, MHD_Connection* connection, void** requestState, int why);
    // The request's headers are in: answers it, or sets it to receive its body (returns 0).
    int Begin(CRequest& request);
    int Preflight(CRequest& request);
    int Options(CRequest& request);
    int Create(CRequest& request);
    int Head(CRequest& request, const std::string& id);
    int Patch(CRequest& request, const std::string& id);
    int Terminate(CRequest& request, const std::string& id);

    // The body: checked before its first byte, written as it comes, judged at its end.
    int StartBody(CRequest& request);
    void WriteBody(CRequest& request, const char* data, std::size_t size);
    int EndBody(CRequest& request);
    // A body that ended before its end (the client went, a time-out, the server stops).
    void BodyCut(CRequest& request);
    // The upload is whole: publish it under its name by its grant's policy, then answer.
    int Publish(CRequest& request, CTusLease& lease, CTusUploadInfo info, int successStatus);
    // A refusal: counted, logged (never the grant), answered with a short text.
    int Refuse(CRequest& request, int status, TusRefusal reason, const std::string& why);
    int Respond(CRequest& request, int status, const std::string& body = std::string());
    bool Authorized(CRequest& request, CUploadGrant& grant, int& answer);
    std::time_t ExpiresAt(std::time_t lastWrite) const;
    void DropClaim(const std::string& id);

    void SweepLoop();

    const CFileStore& m_store;
    CWriteRules& m_rules;
    CHookRunner* m_hooks;
    const CGrantKey m_key;
    const CTusConfig m_config;
    IServerMetrics& m_serverMetrics;
    ITusMetrics& m_metrics;
    CTusUploadFolder m_folder;

    // Reservations of the uploads this process created, until they end here: uploads
    // running at once cannot together pass the quota. One resumed on another instance
    // claims there at its end.
    std::mutex m_claimsMutex;
    std::map<std::string, CWriteClaim> m_claims;

    std::mutex m_logMutex;
    CLogThrottle m_refusalLog{std::chrono::seconds(10)};

    std::mutex m_sweepMutex;
    std::condition_variable m_sweepWake;
    bool m_stopping = false;
    std::thread m_sweeper;

    CHttpLibraryLog m_libraryLog{"http uploads"};
    MHD_Daemon* m_daemon = nullptr;
    std::string m_strAddress;
};

}  // namespace zelkor
