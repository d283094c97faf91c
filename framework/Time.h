// Local-time texts of the 32-bit time stamps (seconds since 1970-01-01 UTC) that files and
// the upload server report.
#pragma once

#include "framework/String.h"

#include <cstdint>

// The time in the local time zone, written with a strftime format. The format is taken
// byte for byte, so it may hold code page 936 characters around its % fields. A time the
// C runtime cannot convert gives an empty text.
CString FormatLocalTime(std::int32_t seconds, const char* format);
