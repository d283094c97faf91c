/*
 * Turns a printf-style message from the HTTP library into one throttled warning, without its line
 * end and under a mutex, as several threads may report.
 */
#include "server/HttpLibraryLog.h"

#include <cstdio>
#include <cstring>

namespace zelkor {

void CHttpLibraryLog::Write(void* self, const char* format, va_list args) {
    auto& log = *static_cast<CHttpLibraryLog*>(self);
    char text[512];
    // Longer messages are cut to 511 characters.
    std::vsnprintf(text, sizeof text, format, args);
    std::size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) text[--length] = '\0';
    std::lock_guard<std::mutex> lock(log.m_mutex);
    log.m_throttle.Line(CLogEvent("message").Level(LogLevel::Warning).Text(log.m_source + ": " + LogSafe(text)));
}

}  // namespace zelkor
