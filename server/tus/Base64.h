// Base64 as the HTTP upload door meets it: the standard alphabet with padding in tus
// metadata, the URL-safe alphabet without padding in upload grants. Decoding is OpenSSL's.
#pragma once

#include <string>

namespace zelkor {

// False when text is not base64 of the standard alphabet (padding as RFC 4648 has it).
bool DecodeBase64(const std::string& text, std::string& bytes);
// The URL-safe alphabet ('-' and '_'), padding left off.
bool DecodeBase64Url(const std::string& text, std::string& bytes);
std::string EncodeBase64Url(const std::string& bytes);

}  // namespace zelkor
