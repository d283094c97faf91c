// Code page 936 text decoded exactly as Windows decodes it (the control's names come from
// Windows), user-defined areas included (AA A1 is U+E000).
#pragma once

#include <string>

namespace zelkor {

// Code page 936 bytes to UTF-8. False when Windows would refuse the bytes
// (MultiByteToWideChar with MB_ERR_INVALID_CHARS fails on them).
bool Cp936ToUtf8(const std::string& bytes, std::string& utf8);

}  // namespace zelkor
