// The diagnostic trace: one process-wide sink for lines that say what the code did, off
// until a module turns it on. When on, each line goes to the debugger output and, if a file
// is set, to that file, which is kept under a size bound (at the bound it becomes FILE.old
// and a new FILE starts). When off, a trace point costs one relaxed load: callers test
// TraceOn() before they build a line.
//
//   if (TraceOn()) Trace("run", "connect %s:%d: %s", host, port, ok ? "connected" : "failed");
#pragma once

#include <atomic>
#include <string>

struct CTraceSettings {
    bool enabled = false;
    std::string file;                      // ANSI path; empty: the debugger output only
    unsigned long maxFileBytes = 1 << 20;  // the bound of the file (FILE.old holds the one before)
};

// Sets the sink up (or off); lines already written stay where they went.
void ConfigureTrace(const CTraceSettings& settings);

namespace trace_detail {
extern std::atomic<bool> g_on;
}

inline bool TraceOn() { return trace_detail::g_on.load(std::memory_order_relaxed); }

// One line "zelkor TICK tTHREAD AREA: TEXT" (printf-style format); nothing when the trace is
// off. A line that cannot be written (no memory) is dropped.
void Trace(const char* area, const char* format, ...) noexcept
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// A diagnostic line that always goes to the debugger output, and to the trace's file too
// while the trace is on.
void Diagnostic(const char* text) noexcept;
