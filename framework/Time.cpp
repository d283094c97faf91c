#include "framework/Time.h"

#include <ctime>

CString FormatLocalTime(std::int32_t seconds, const char* format) {
    if (!format || !*format) return CString();
    const std::time_t value = seconds;
    std::tm local{};
    if (const std::tm* converted = std::localtime(&value)) {
        local = *converted;
    } else {
        return CString();
    }
    // strftime gives 0 both for "too small" and for an empty result; a few doublings settle it.
    for (size_t size = 64; size <= 4096; size *= 2) {
        CString text;
        char* buffer = text.GetBuffer(static_cast<int>(size));
        const size_t written = std::strftime(buffer, size, format, &local);
        if (written > 0) {
            text.ReleaseBuffer(static_cast<int>(written));
            return text;
        }
        text.ReleaseBuffer(0);
    }
    return CString();
}
