// The values of tus 1.0.0's own headers, read and written.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>

namespace zelkor {

// Upload-Metadata: "key base64,key2 base64,key3" (a key may come without a value). False
// for a malformed header, a key given twice, or a value that is not base64.
bool ParseUploadMetadata(const std::string& header, std::map<std::string, std::string>& values);

// Upload-Offset and Upload-Length: a non-negative decimal integer, nothing else.
bool ParseUploadNumber(const char* header, std::int64_t& value);

// Upload-Checksum: "ALGORITHM base64-digest"; algorithm is lower case (sha1, sha256).
bool ParseUploadChecksum(const std::string& header, std::string& algorithm, std::string& digest);

// Upload-Expires: the HTTP date of RFC 9110 ("Sat, 02 Jan 2027 07:50:18 GMT").
std::string HttpDate(std::time_t when);

}  // namespace zelkor
