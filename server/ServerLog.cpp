#include "server/ServerLog.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace zelkor {

void LogLine(const std::string& text) {
    static std::mutex s_mutex;
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", &utc);
    std::string line = stamp + text + "\n";
    std::lock_guard<std::mutex> lock(s_mutex);
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string LogSafe(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace zelkor

namespace zelkor {

void CLogThrottle::Line(const std::string& text) {
    const auto now = std::chrono::steady_clock::now();
    if (m_any && now - m_last < m_interval) {
        ++m_suppressed;
        return;
    }
    std::string line = text;
    if (m_suppressed > 0) line += " (and " + std::to_string(m_suppressed) + " more like it before)";
    LogLine(line);
    m_any = true;
    m_last = now;
    m_suppressed = 0;
}

}  // namespace zelkor
