// Command line of zelkor-server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelkor {

struct CServerOptions {
    std::string root;
    std::string bindAddress = "127.0.0.1";
    int port = 10001;
    std::string accessCode;
    std::int64_t maxFileSize = 2147483647;  // the protocol's own limit
    int maxClients = 64;
    int idleTimeoutSeconds = 600;           // a user may take a while to answer "replace?"
};

enum class ParseResult { Run, Help, Error };

// Parses argv[1..]; the access code comes from --access-code, else from envAccessCode
// (ZELKOR_ACCESS_CODE, may be null), else the build's default. On Error, error says why.
ParseResult ParseServerOptions(const std::vector<std::string>& args, const char* envAccessCode,
                               CServerOptions& options, std::string& error);

std::string ServerUsage();

}  // namespace zelkor
