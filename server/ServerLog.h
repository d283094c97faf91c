// Log lines on standard error, one write per line so threads never interleave.
#pragma once

#include <chrono>
#include <string>

namespace zelkor {

void LogLine(const std::string& text);

// A text from the wire made safe for a log line: printable ASCII and UTF-8 kept,
// control characters, quotes and backslashes written as \xNN.
std::string LogSafe(const std::string& bytes);

// One kind of line that a client can cause at will (a refused connection): the first goes
// out, the next ones within the interval are only counted, and the count rides on the next
// line written after it. Used from one thread.
class CLogThrottle {
public:
    explicit CLogThrottle(std::chrono::seconds interval) : m_interval(interval) {}
    void Line(const std::string& text);

private:
    std::chrono::seconds m_interval;
    std::chrono::steady_clock::time_point m_last{};
    bool m_any = false;
    long long m_suppressed = 0;
};

}  // namespace zelkor
