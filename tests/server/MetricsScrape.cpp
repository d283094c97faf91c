/*
 * Fetches pages from loopback and reads Prometheus text into a map from series to value. A scrape
 * is one GET of /metrics followed by a parse, and the wait repeats scrapes until one series has
 * the wanted value. Every GET opens its own connection and nothing is kept between calls. A failed
 * connection gives status 0 and an empty body, hence an empty map.
 */
#include "tests/server/MetricsScrape.h"

#include <civetweb.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace zelkor {
namespace test {

CHttpResponse HttpGet(int port, const std::string& path) {
    CHttpResponse response;
    char error[256] = "";
    mg_connection* conn = mg_download("127.0.0.1", port, 0, error, sizeof error,
                                      "GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", path.c_str());
    if (!conn) return response;
    response.status = mg_get_response_info(conn)->status_code;
    char buffer[4096];
    int n;
    while ((n = mg_read(conn, buffer, sizeof buffer)) > 0) response.body.append(buffer, static_cast<std::size_t>(n));
    mg_close_connection(conn);
    return response;
}

CSamples ParseSamples(const std::string& text) {
    CSamples samples;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The split is at the last space because label values may contain spaces themselves.
        std::size_t space = line.rfind(' ');
        if (space == std::string::npos) continue;
        samples[line.substr(0, space)] = std::strtod(line.c_str() + space + 1, nullptr);
    }
    return samples;
}

CSamples Scrape(int port) { return ParseSamples(HttpGet(port, "/metrics").body); }

bool WaitForSample(int port, const std::string& series, double value, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition comes last, so even a timeout of 0 gets one scrape.
    do {
        CSamples samples = Scrape(port);
        auto it = samples.find(series);
        if (it != samples.end() && it->second == value) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

}  // namespace test
}  // namespace zelkor
