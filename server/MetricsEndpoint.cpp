/*
 * Answers scrapes and health checks over HTTP by calling the two functions given at construction.
 * They run on civetweb's worker threads, so they must bear being called in parallel with each
 * other and with the rest of the server. Start brings up the library, binds the port and then
 * registers the handlers with this object as their context, so the object has to stay at its
 * address while serving. The destructor uses m_context and m_bLibrary to see how far Start got and
 * undoes that much, in reverse order.
 */
#include "server/MetricsEndpoint.h"

#include "server/ServerLog.h"

#include <civetweb.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

namespace zelkor {
namespace {

// Sends a whole plain-text response and lets the connection close.
int Respond(mg_connection* conn, int status, const char* contentType, const std::string& body) {
    mg_response_header_start(conn, status);
    mg_response_header_add(conn, "Content-Type", contentType, -1);
    mg_response_header_add(conn, "Content-Length", std::to_string(body.size()).c_str(), -1);
    mg_response_header_add(conn, "Cache-Control", "no-store", -1);
    mg_response_header_send(conn);
    // HEAD gets the same headers as GET, including the length of the body it leaves out.
    if (std::strcmp(mg_get_request_info(conn)->request_method, "HEAD") != 0)
        mg_write(conn, body.data(), body.size());
    return status;
}

bool IsReadRequest(mg_connection* conn) {
    const char* method = mg_get_request_info(conn)->request_method;
    return std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0;
}

// One connection that is closed at once: wakes a thread that waits in poll on the port.
void Poke(const std::string& address, int port) {
    // Failures are ignored here, since the destructor pokes again 10 ms later until the stop is
    // done.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &target.sin_addr);
    ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);
    ::close(fd);
}

int OnLibraryMessage(const mg_connection*, const char* message) {
    LogLine(std::string("metrics endpoint: ") + LogSafe(message));
    return 1;  // logged here, not on civetweb's own stderr line
}

}  // namespace

CMetricsEndpoint::CMetricsEndpoint(TextSource metrics, HealthCheck health)
    : m_metrics(std::move(metrics)), m_health(std::move(health)) {}

CMetricsEndpoint::~CMetricsEndpoint() {
    if (m_context) {
        // civetweb's listening thread looks at its stop flag only between polls of two
        // seconds; a connection wakes it, so the server still stops within a second.
        std::atomic<bool> stopped{false};
        // mg_stop blocks until civetweb's threads have ended, so it runs beside this thread, which
        // is then free to poke.
        std::thread stopper([this, &stopped] {
            mg_stop(m_context);
            stopped = true;
        });
        // Poking ends after 300 rounds, about three seconds; the join below still waits for as
        // long as the stop takes.
        for (int i = 0; i < 300 && !stopped; ++i) {
            Poke(m_strAddressOnly, m_nPort);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stopper.join();
    }
    // Also needed when Start failed after initialising the library, where no context exists.
    if (m_bLibrary) mg_exit_library();
}

bool CMetricsEndpoint::Start(const std::string& address, int port, std::string& error) {
    mg_init_library(0);
    m_bLibrary = true;
    const std::string ports = address + ":" + std::to_string(port);
    // There are only two workers; without keep-alive, an idle scraper cannot hold one between its
    // requests.
    const char* options[] = {"listening_ports", ports.c_str(),
                             "num_threads", "2",
                             "enable_keep_alive", "no",
                             "request_timeout_ms", "5000",
                             nullptr};
    mg_callbacks callbacks{};
    callbacks.log_message = OnLibraryMessage;
    m_context = mg_start(&callbacks, this, options);
    if (!m_context) {
        error = "cannot serve metrics on " + ports;
        return false;
    }
    // Port 0 lets the system choose, so the real number is read back for Address and for the pokes
    // at shutdown.
    mg_server_port bound{};
    if (mg_get_server_ports(m_context, 1, &bound) != 1) {
        error = "cannot serve metrics on " + ports;
        return false;
    }
    m_strAddressOnly = address;
    m_nPort = bound.port;
    m_strAddress = address + ":" + std::to_string(bound.port);
    // The "$" ends the match, so "/metrics/x" does not reach the handler.
    mg_set_request_handler(m_context, "/metrics$", &CMetricsEndpoint::OnMetrics, this);
    mg_set_request_handler(m_context, "/healthz$", &CMetricsEndpoint::OnHealth, this);
    return true;
}

int CMetricsEndpoint::OnMetrics(mg_connection* conn, void* self) {
    // Other methods are turned away before the scrape text is built.
    if (!IsReadRequest(conn)) return Respond(conn, 405, "text/plain", "GET or HEAD only\n");
    return Respond(conn, 200, "text/plain; version=0.0.4; charset=utf-8",
                   static_cast<CMetricsEndpoint*>(self)->m_metrics());
}

int CMetricsEndpoint::OnHealth(mg_connection* conn, void* self) {
    if (!IsReadRequest(conn)) return Respond(conn, 405, "text/plain", "GET or HEAD only\n");
    std::string why = static_cast<CMetricsEndpoint*>(self)->m_health();
    if (why.empty()) return Respond(conn, 200, "text/plain", "ok\n");
    return Respond(conn, 503, "text/plain", why + "\n");
}

}  // namespace zelkor
