#include "server/ServerOptions.h"

#include "engine/UploadProtocol.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#ifndef ZELKOR_DEFAULT_ACCESS_CODE
#error "ZELKOR_DEFAULT_ACCESS_CODE must come from the build"
#endif

namespace zelkor {
namespace {

bool ParseNumber(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

// The code travels in a 20-byte field with its NUL; printable ASCII only.
bool IsValidAccessCode(const std::string& code) {
    if (code.empty() || code.size() >= static_cast<std::size_t>(UPLOAD_ACCESS_CODE_LEN)) return false;
    for (unsigned char c : code)
        if (c <= 0x20 || c >= 0x7F) return false;
    return true;
}

}  // namespace

std::string ServerUsage() {
    return "Usage: zelkor-server --root DIR [options]\n"
           "Stores files sent by the ZELKOR upload control under DIR.\n"
           "\n"
           "  --root DIR            folder that receives the uploads (must exist and be writable)\n"
           "  --port N              TCP port to listen on (default 10001; 0 picks a free port)\n"
           "  --bind ADDR           address to listen on (default 127.0.0.1; 0.0.0.0 or :: for all)\n"
           "  --access-code CODE    access code the control sends (default: $ZELKOR_ACCESS_CODE,\n"
           "                        else the code built into the control)\n"
           "  --max-file-size BYTES largest file accepted (default and limit 2147483647)\n"
           "  --max-clients N       connections served at once; more are closed (default 64)\n"
           "  --idle-timeout S      close a connection silent for S seconds (default 600)\n"
           "  --help                show this text\n"
           "\n"
           "Once listening, the server prints \"listening ADDR:PORT\" on standard output.\n"
           "Log lines go to standard error. SIGINT or SIGTERM stops the server.\n";
}

ParseResult ParseServerOptions(const std::vector<std::string>& args, const char* envAccessCode,
                               CServerOptions& options, std::string& error) {
    CServerOptions result;
    result.accessCode = ZELKOR_DEFAULT_ACCESS_CODE;
    if (envAccessCode && *envAccessCode) result.accessCode = envAccessCode;
    bool haveRoot = false;
    std::vector<std::string> seen;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        bool inlineValue = false;
        std::size_t eq = name.find('=');
        if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        if (name == "--help" || name == "-h") {
            if (inlineValue) { error = "--help takes no value"; return ParseResult::Error; }
            return ParseResult::Help;
        }
        static const char* const kWithValue[] = {"--root", "--port", "--bind", "--access-code",
                                                 "--max-file-size", "--max-clients", "--idle-timeout"};
        bool known = false;
        for (const char* option : kWithValue) known = known || name == option;
        if (!known) {
            error = "unknown option: " + name;
            return ParseResult::Error;
        }
        // A repeated option is most likely a typo in a unit file: taking either value would guess.
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            error = name + " given more than once";
            return ParseResult::Error;
        }
        seen.push_back(name);
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return ParseResult::Error;
            }
            value = args[++i];
        }

        std::int64_t number = 0;
        if (name == "--root") {
            if (value.empty()) { error = "--root needs a folder"; return ParseResult::Error; }
            result.root = value;
            haveRoot = true;
        } else if (name == "--bind") {
            if (value.empty()) { error = "--bind needs an address"; return ParseResult::Error; }
            result.bindAddress = value;
        } else if (name == "--access-code") {
            result.accessCode = value;
        } else if (name == "--port") {
            if (!ParseNumber(value, 0, 65535, number)) { error = "--port must be 0 to 65535"; return ParseResult::Error; }
            result.port = static_cast<int>(number);
        } else if (name == "--max-file-size") {
            if (!ParseNumber(value, 0, 2147483647, number)) { error = "--max-file-size must be 0 to 2147483647"; return ParseResult::Error; }
            result.maxFileSize = number;
        } else if (name == "--max-clients") {
            if (!ParseNumber(value, 1, 10000, number)) { error = "--max-clients must be 1 to 10000"; return ParseResult::Error; }
            result.maxClients = static_cast<int>(number);
        } else {
            if (!ParseNumber(value, 1, 86400, number)) { error = "--idle-timeout must be 1 to 86400 seconds"; return ParseResult::Error; }
            result.idleTimeoutSeconds = static_cast<int>(number);
        }
    }
    if (!haveRoot) {
        error = "--root is required";
        return ParseResult::Error;
    }
    if (!IsValidAccessCode(result.accessCode)) {
        // The code itself is not repeated: it is a secret.
        error = "the access code must be 1 to 19 printable ASCII characters without spaces";
        return ParseResult::Error;
    }
    options = std::move(result);
    return ParseResult::Run;
}

}  // namespace zelkor
