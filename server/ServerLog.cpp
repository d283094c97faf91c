/*
 * Builds log events and writes them to standard error as plain text or JSON. A caller chains the
 * setters of a CLogEvent and ends with Write, which drops events below the minimum level, formats
 * the rest by g_settings and passes the finished line to WriteLine. CLogThrottle sits in front of
 * Write for lines that may repeat quickly. LogSafe prepares foreign text before it is put into an
 * event.
 */
#include "server/ServerLog.h"

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace zelkor {
namespace {

// Read by Write without a lock, so it must not change while other threads log.
CLogSettings g_settings;

const char* LevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    }
    return "info";
}

std::string Timestamp() {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    // gmtime_r fills a local tm, whereas gmtime would share one buffer between threads. The result
    // has 20 characters and fits the 32 of stamp.
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return stamp;
}

void WriteLine(const std::string& line) {
    // write may take only part of a line; the lock is held over the whole loop so that no other
    // thread's line lands between the parts.
    static std::mutex s_mutex;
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

}  // namespace

void ConfigureLog(const CLogSettings& settings) { g_settings = settings; }

bool StderrIsJournal(const char* journalStream) {
    if (!journalStream || !*journalStream) return false;
    unsigned long long device = 0, inode = 0;
    int used = 0;
    // %n is not counted in sscanf's result, hence 2. It gives the offset after the inode, so
    // "8:123x" is refused for the x left over.
    if (std::sscanf(journalStream, "%llu:%llu%n", &device, &inode, &used) != 2 || journalStream[used] != '\0')
        return false;
    struct stat st;
    if (::fstat(STDERR_FILENO, &st) != 0) return false;
    return static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode;
}

CLogEvent::CLogEvent(std::string event, std::string client)
    : m_strEvent(std::move(event)), m_strClient(std::move(client)) {}

CLogEvent& CLogEvent::Level(LogLevel level) {
    m_level = level;
    return *this;
}

CLogEvent& CLogEvent::Outcome(std::string outcome) {
    m_strOutcome = std::move(outcome);
    return *this;
}

CLogEvent& CLogEvent::Field(std::string key, std::string value) {
    m_fields.push_back({std::move(key), CField::Kind::Text, std::move(value)});
    return *this;
}

CLogEvent& CLogEvent::Field(std::string key, std::int64_t value) {
    m_fields.push_back({std::move(key), CField::Kind::Integer, {}, value});
    return *this;
}

CLogEvent& CLogEvent::Field(std::string key, double value) {
    m_fields.push_back({std::move(key), CField::Kind::Real, {}, 0, value});
    return *this;
}

CLogEvent& CLogEvent::Text(std::string text) {
    m_strText = std::move(text);
    return *this;
}

void CLogEvent::Write() const {
    if (m_level < g_settings.minimum) return;
    // The text format prints neither level, event, outcome nor fields, so whatever a reader of it
    // needs must be in Text.
    if (g_settings.format == LogFormat::Text) {
        std::string line;
        if (g_settings.timestamps) line = Timestamp() + " ";
        if (!m_strClient.empty()) line += m_strClient + " ";
        WriteLine(line + m_strText + "\n");
        return;
    }
    // ordered_json keeps the keys in the order they are set. A field named like an earlier key,
    // such as "level", replaces its value, while "message" is set last and wins over a field of
    // that name.
    nlohmann::ordered_json object;
    if (g_settings.timestamps) object["time"] = Timestamp();
    object["level"] = LevelName(m_level);
    object["event"] = m_strEvent;
    if (!m_strClient.empty()) object["client"] = m_strClient;
    if (!m_strOutcome.empty()) object["outcome"] = m_strOutcome;
    for (const CField& field : m_fields) {
        switch (field.kind) {
        case CField::Kind::Text: object[field.key] = field.text; break;
        case CField::Kind::Integer: object[field.key] = field.integer; break;
        case CField::Kind::Real: object[field.key] = field.real; break;
        }
    }
    object["message"] = m_strText;
    // Texts are made log-safe before they get here; replace keeps a stray byte from throwing.
    WriteLine(object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

void LogLine(const std::string& text) { CLogEvent("message").Text(text).Write(); }

std::string LogSafe(const std::string& bytes) {
    std::string out;
    // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and get escaped. A tab
    // becomes \x09, four characters plus the terminator in esc.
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

// With a 10-second interval, lines at 0, 3, 5 and 12 seconds write the first and the last, and the
// last reports 2 more. The interval runs from the last line passed on, not from the last one held
// back, so a steady stream still gets through now and then. Held-back lines go unreported if no
// later call comes.
void CLogThrottle::Line(CLogEvent event) {
    const auto now = std::chrono::steady_clock::now();
    if (m_any && now - m_last < m_interval) {
        ++m_suppressed;
        return;
    }
    if (m_suppressed > 0) {
        event.Field("suppressed", static_cast<std::int64_t>(m_suppressed))
            .Text(event.GetText() + " (and " + std::to_string(m_suppressed) + " more like it before)");
    }
    // An event below the minimum level is dropped in Write, yet still restarts the interval and
    // clears the count.
    event.Write();
    m_any = true;
    m_last = now;
    m_suppressed = 0;
}

}  // namespace zelkor
