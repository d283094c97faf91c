// Log lines on standard error, one write per line so threads never interleave. Each line
// is one event: the client it concerns, what happened and how it ended, as plain text or
// as one JSON object for a log shipper.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zelkor {

enum class LogLevel { Debug, Info, Warning };
enum class LogFormat { Text, Json };

struct CLogSettings {
    LogFormat format = LogFormat::Text;
    LogLevel minimum = LogLevel::Info;
    bool timestamps = true;  // off under systemd, whose journal stamps every line itself
};

// Set once at start-up, before any thread logs.
void ConfigureLog(const CLogSettings& settings);

// True when standard error is the journal stream systemd announced in JOURNAL_STREAM
// ("DEVICE:INODE" of that stream; a redirected stderr no longer matches).
bool StderrIsJournal(const char* journalStream);

class CLogEvent {
public:
    // event names what happened ("file", "connection", "start"); client is "" for the
    // server's own events.
    CLogEvent(std::string event, std::string client = std::string());

    CLogEvent& Level(LogLevel level);
    CLogEvent& Outcome(std::string outcome);
    // Extra fields of the JSON object, in the order given.
    CLogEvent& Field(std::string key, std::string value);
    CLogEvent& Field(std::string key, std::int64_t value);
    CLogEvent& Field(std::string key, double value);
    // The text-format line after the time and the client.
    CLogEvent& Text(std::string text);
    const std::string& GetText() const { return m_strText; }

    void Write() const;

private:
    struct CField {
        std::string key;
        enum class Kind { Text, Integer, Real } kind;
        std::string text;
        std::int64_t integer = 0;
        double real = 0;
    };

    std::string m_strEvent;
    std::string m_strClient;
    LogLevel m_level = LogLevel::Info;
    std::string m_strOutcome;
    std::vector<CField> m_fields;
    std::string m_strText;
};

// A server-wide line of text at info level.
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
    void Line(CLogEvent event);

private:
    std::chrono::seconds m_interval;
    std::chrono::steady_clock::time_point m_last{};
    bool m_any = false;
    long long m_suppressed = 0;
};

}  // namespace zelkor
