#pragma once

#include "server/ServerLog.h"

#include <cstdarg>
#include <mutex>
#include <string>

namespace zelkor {

// Where libmicrohttpd's own messages about one daemon go (a connection over the caps, a
// failed send). Clients can cause them at will, so at most one line in ten seconds, with
// the count of the others. Give Write and the object to MHD_OPTION_EXTERNAL_LOGGER.
class CHttpLibraryLog {
public:
    explicit CHttpLibraryLog(std::string source) : m_source(std::move(source)) {}
    static void Write(void* self, const char* format, va_list args);

private:
    const std::string m_source;
    std::mutex m_mutex;
    CLogThrottle m_throttle{std::chrono::seconds(10)};
};

}  // namespace zelkor
