/*
 * Answers GET and HEAD requests for the metrics text and the health state through a libmicrohttpd
 * daemon. Start binds the address and launches the daemon, whose thread then calls OnRequest with
 * the object as its context. OnRequest picks the answer from the path, the method and the two
 * callbacks, and Respond queues it. Both callbacks run on the daemon's thread, so they must
 * tolerate other threads working meanwhile.
 */
#include "server/MetricsEndpoint.h"

#include "server/ServerLog.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace zelkor {
namespace {

// Sends a whole plain-text response (libmicrohttpd leaves the body out for HEAD).
MHD_Result Respond(MHD_Connection* connection, unsigned status, const char* contentType, const std::string& body) {
    // The body may be a caller's temporary, gone before the daemon sends it, so the library must
    // take its own copy.
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // Drops the local reference; a queued response keeps its own until it is sent.
    MHD_destroy_response(response);
    return queued;
}

}  // namespace

CMetricsEndpoint::CMetricsEndpoint(TextSource metrics, HealthCheck health)
    : m_metrics(std::move(metrics)), m_health(std::move(health)) {}

CMetricsEndpoint::~CMetricsEndpoint() {
    // The daemon's thread uses the callbacks and the log, so it must end before the members are
    // destroyed. The pointer is null when Start failed or never ran.
    if (m_daemon) MHD_stop_daemon(m_daemon);
}

bool CMetricsEndpoint::Start(const std::string& address, int port, std::string& error) {
    sockaddr_in bind{};
    bind.sin_family = AF_INET;
    bind.sin_port = htons(static_cast<std::uint16_t>(port));
    const std::string where = address + ":" + std::to_string(port);
    if (::inet_pton(AF_INET, address.c_str(), &bind.sin_addr) != 1) {
        error = "cannot serve metrics on " + where + ": not a numeric IPv4 address";
        return false;
    }
    m_daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG, static_cast<std::uint16_t>(port), nullptr, nullptr,
        reinterpret_cast<MHD_AccessHandlerCallback>(&CMetricsEndpoint::OnRequest), this, MHD_OPTION_SOCK_ADDR,
        reinterpret_cast<const sockaddr*>(&bind), MHD_OPTION_CONNECTION_LIMIT, kMaxConnections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxConnectionsPerAddress, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
        MHD_OPTION_EXTERNAL_LOGGER, &CHttpLibraryLog::Write, &m_libraryLog, MHD_OPTION_END);
    if (!m_daemon) {
        error = "cannot serve metrics on " + where + ": " + std::strerror(errno);
        return false;
    }
    // With port 0 the system picks the port, so the number for Address() has to come from the
    // daemon.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    if (!info || info->port == 0) {
        error = "cannot serve metrics on " + where;
        MHD_stop_daemon(m_daemon);
        // Cleared so that the destructor does not stop the daemon a second time.
        m_daemon = nullptr;
        return false;
    }
    m_strAddress = address + ":" + std::to_string(info->port);
    return true;
}

int CMetricsEndpoint::OnRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char*, std::size_t*, void**) {
    auto* endpoint = static_cast<CMetricsEndpoint*>(self);
    const std::string path = url;
    // The path is judged before the method: a POST to /other gets 404, a POST to /metrics 405.
    if (path != "/metrics" && path != "/healthz") return Respond(connection, MHD_HTTP_NOT_FOUND, "text/plain", "not found\n");
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
        return Respond(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "text/plain", "GET or HEAD only\n");
    if (path == "/metrics")
        return Respond(connection, MHD_HTTP_OK, "text/plain; version=0.0.4; charset=utf-8", endpoint->m_metrics());
    const std::string why = endpoint->m_health();
    if (why.empty()) return Respond(connection, MHD_HTTP_OK, "text/plain", "ok\n");
    return Respond(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "text/plain", why + "\n");
}

}  // namespace zelkor
