#include "framework/Trace.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace trace_detail {
std::atomic<bool> g_on{false};
}

namespace {

// The file side of the sink, shared by every thread that traces.
class CTraceFile {
public:
    void Configure(const CTraceSettings& settings) {
        std::lock_guard<std::mutex> hold(m_lock);
        Close();
        m_path = settings.enabled ? settings.file : std::string();
        m_maxBytes = settings.maxFileBytes;
    }

    void Write(const char* text) {
        const std::string line(text);
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_path.empty()) return;
        if (!m_file && !Open()) return;
        if (m_written > 0 && m_written + line.size() > m_maxBytes) {
            // The bound: the file so far becomes FILE.old, and a new one starts.
            Close();
            ::MoveFileExA(m_path.c_str(), (m_path + ".old").c_str(), MOVEFILE_REPLACE_EXISTING);
            if (!Open()) return;
        }
        DWORD done = 0;
        if (::WriteFile(m_file, line.data(), static_cast<DWORD>(line.size()), &done, nullptr)) m_written += done;
    }

private:
    bool Open() {
        m_file = ::CreateFileA(m_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_file == INVALID_HANDLE_VALUE) {
            m_file = nullptr;
            m_path.clear();  // a file that cannot be made is not asked for again every line
            return false;
        }
        LARGE_INTEGER size{};
        m_written = ::GetFileSizeEx(m_file, &size) ? static_cast<unsigned long long>(size.QuadPart) : 0;
        return true;
    }
    void Close() {
        if (m_file) ::CloseHandle(m_file);
        m_file = nullptr;
    }

    std::mutex m_lock;
    std::string m_path;
    unsigned long long m_maxBytes = 0;
    HANDLE m_file = nullptr;
    unsigned long long m_written = 0;
};

CTraceFile& TraceFile() {
    static CTraceFile file;  // lives as long as the module: threads may trace until it goes
    return file;
}

// "zelkor TICK tTHREAD AREA: " into line; its length, or -1.
int LineHead(char* line, size_t size, const char* area) {
    const int head = std::snprintf(line, size, "zelkor %lu t%lu %s: ", static_cast<unsigned long>(::GetTickCount()),
                                   static_cast<unsigned long>(::GetCurrentThreadId()), area ? area : "");
    return head < 0 || head >= static_cast<int>(size) - 2 ? -1 : head;
}

void ToFile(const char* line) noexcept {
    try {
        TraceFile().Write(line);
    } catch (...) {
        // The trace never takes a caller down: the line is lost.
    }
}

const size_t kMaxLine = 1024;  // with its head and line end; a longer text is cut

}  // namespace

void ConfigureTrace(const CTraceSettings& settings) {
    TraceFile().Configure(settings);
    trace_detail::g_on.store(settings.enabled, std::memory_order_relaxed);
}

void Trace(const char* area, const char* format, ...) noexcept {
    if (!TraceOn()) return;
    char line[kMaxLine];
    const int head = LineHead(line, sizeof line, area);
    if (head < 0) return;
    va_list args;
    va_start(args, format);
    const int body = std::vsnprintf(line + head, sizeof line - head - 1, format, args);
    va_end(args);
    if (body < 0) return;
    // A longer line is cut: it keeps its head and its line end.
    const int end = head + body < static_cast<int>(sizeof line) - 2 ? head + body : static_cast<int>(sizeof line) - 2;
    line[end] = '\n';
    line[end + 1] = '\0';
    ::OutputDebugStringA(line);
    ToFile(line);
}

void Diagnostic(const char* text) noexcept {
    if (!text) return;
    try {
        const std::string line = std::string(text) + '\n';
        // One message to the debugger per line: each is an exception raised and handled.
        ::OutputDebugStringA(line.c_str());
        if (!TraceOn()) return;
        char head[kMaxLine];
        if (LineHead(head, sizeof head, "log") < 0) return;
        ToFile((head + line).c_str());
    } catch (...) {}
}
