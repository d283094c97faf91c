// The HTTP side of --metrics: /metrics (Prometheus text) and /healthz (200 or 503), served
// by civetweb on threads of its own.
#pragma once

#include <functional>
#include <string>

struct mg_connection;
struct mg_context;

namespace zelkor {

class CMetricsEndpoint {
public:
    // Returns the scrape text.
    using TextSource = std::function<std::string()>;
    // Returns "" while healthy, else why not (the 503 body).
    using HealthCheck = std::function<std::string()>;

    CMetricsEndpoint(TextSource metrics, HealthCheck health);
    CMetricsEndpoint(const CMetricsEndpoint&) = delete;
    CMetricsEndpoint& operator=(const CMetricsEndpoint&) = delete;
    // Waits for requests being answered, then frees the library.
    ~CMetricsEndpoint();

    // address is a numeric IPv4 address, port 0 picks a free one.
    bool Start(const std::string& address, int port, std::string& error);
    // "127.0.0.1:9464" once started.
    const std::string& Address() const { return m_strAddress; }

private:
    static int OnMetrics(mg_connection* conn, void* self);
    static int OnHealth(mg_connection* conn, void* self);

    TextSource m_metrics;
    HealthCheck m_health;
    mg_context* m_context = nullptr;
    bool m_bLibrary = false;
    std::string m_strAddressOnly;
    int m_nPort = 0;
    std::string m_strAddress;
};

}  // namespace zelkor
