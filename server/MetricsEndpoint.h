// The HTTP side of --metrics: /metrics (Prometheus text) and /healthz (200 or 503), served
// by libmicrohttpd on one thread of its own that polls every connection (epoll): idle or
// slow clients wait on the poll, not on a thread, so they cannot delay a health check or
// an upload. Connections are capped in all and per client address.
#pragma once

#include "server/HttpLibraryLog.h"

#include <functional>
#include <string>

struct MHD_Connection;
struct MHD_Daemon;

namespace zelkor {

class CMetricsEndpoint {
public:
    // Returns the scrape text.
    using TextSource = std::function<std::string()>;
    // Returns "" while healthy, else why not (the 503 body).
    using HealthCheck = std::function<std::string()>;

    // Connections at once in all and from one address: far more than a balancer and a
    // scraper use, far fewer than the descriptors the upload side needs.
    static constexpr unsigned kMaxConnections = 512;
    static constexpr unsigned kMaxConnectionsPerAddress = 256;
    // A connection that sends nothing for this long is closed.
    static constexpr unsigned kIdleSeconds = 10;

    CMetricsEndpoint(TextSource metrics, HealthCheck health);
    CMetricsEndpoint(const CMetricsEndpoint&) = delete;
    CMetricsEndpoint& operator=(const CMetricsEndpoint&) = delete;
    // Closes every connection and joins the endpoint's thread.
    ~CMetricsEndpoint();

    // address is a numeric IPv4 address, port 0 picks a free one.
    bool Start(const std::string& address, int port, std::string& error);
    // "127.0.0.1:9464" once started.
    const std::string& Address() const { return m_strAddress; }

private:
    static int OnRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                         const char* version, const char* uploadData, std::size_t* uploadDataSize,
                         void** requestState);

    TextSource m_metrics;
    HealthCheck m_health;
    CHttpLibraryLog m_libraryLog{"metrics endpoint"};
    MHD_Daemon* m_daemon = nullptr;
    std::string m_strAddress;
};

}  // namespace zelkor
