// Log lines on standard error, one write per line so threads never interleave.
#pragma once

#include <string>

namespace zelkor {

void LogLine(const std::string& text);

// A text from the wire made safe for a log line: printable ASCII and UTF-8 kept,
// control characters, quotes and backslashes written as \xNN.
std::string LogSafe(const std::string& bytes);

}  // namespace zelkor
