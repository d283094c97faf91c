// The metrics endpoint as a scraper sees it: HTTP GETs on loopback through civetweb's
// client (another library than the server's), the Prometheus text read into series and values.
#pragma once

#include <map>
#include <string>

namespace zelkor {
namespace test {

struct CHttpResponse {
    int status = 0;  // 0 when no response came
    std::string body;
};

CHttpResponse HttpGet(int port, const std::string& path);

// Every sample of a scrape by its series as written ("name{label=\"v\"}" or "name").
using CSamples = std::map<std::string, double>;
CSamples ParseSamples(const std::string& text);
CSamples Scrape(int port);

// Scrapes until series has value, at most timeoutMs; for gauges that threads change after
// the client has its reply. True when it got there.
bool WaitForSample(int port, const std::string& series, double value, int timeoutMs);

}  // namespace test
}  // namespace zelkor
