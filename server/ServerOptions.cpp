/*
 * Turns the server's command line into a filled CServerOptions, a request for help or version, or
 * an error text. ParseServerOptions walks the arguments once from left to right, works on a local
 * result and hands values to small checkers that only say yes or no; it words the message itself.
 * The access code is settled in layers, build default, environment, then flag, and checked once
 * after the loop. The caller's options change only when the outcome is Run, so other outcomes
 * leave no half-read settings behind.
 */
#include "server/ServerOptions.h"

#include "protocol/UploadProtocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#ifndef ZELKOR_VERSION
#error "ZELKOR_VERSION must come from the build"
#endif
#ifndef ZELKOR_DEFAULT_ACCESS_CODE
#error "ZELKOR_DEFAULT_ACCESS_CODE must come from the build"
#endif

namespace zelkor {
namespace {

// Reads a whole decimal number within low..high and leaves value alone on failure. strtoll would
// take a sign or a leading space and stop quietly at the first odd character, so the start is
// tested before the call and the end pointer after it: "80x" stops at the x and fails.
bool ParseNumber(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    // strtoll reports overflow through errno but does not clear it, so a stale value would reject
    // good numbers.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

// The code travels in a 20-byte field with its NUL; printable ASCII only.
bool IsValidAccessCode(const std::string& code) {
    // The size test leaves room for the NUL: with a 20-byte field, 19 characters pass and 20 do
    // not.
    if (code.empty() || code.size() >= static_cast<std::size_t>(UPLOAD_ACCESS_CODE_LEN)) return false;
    // The bounds shut out space and control characters at the low end, DEL and the bytes of
    // multi-byte UTF-8 characters at the high end.
    for (unsigned char c : code)
        if (c <= 0x20 || c >= 0x7F) return false;
    return true;
}

// A name that goes into file names as it is: a letter, then letters, digits, '_'.
bool IsInstanceName(const std::string& name) {
    // The cast matters: isalpha is undefined for a negative char other than EOF. The loop below
    // refuses '/' and '.', so a name cannot add a folder level or an extension to a file name.
    if (name.empty() || name.size() > 32 || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_') return false;
    return true;
}

// "127.0.0.1:9464": a numeric IPv4 address (the HTTP library here has no IPv6) and a port.
bool ParseMetricsAddress(const std::string& text, std::string& address, int& port) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    address = text.substr(0, colon);
    in_addr parsed{};
    std::int64_t number = 0;
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    if (!ParseNumber(text.substr(colon + 1), 0, 65535, number)) return false;
    port = static_cast<int>(number);
    return true;
}

}  // namespace

// The defaults and limits in this text are typed by hand, not taken from CServerOptions or the
// checks in ParseServerOptions, so a changed default, range or option has to be changed here as
// well.
std::string ServerUsage() {
    return "Usage: zelkor-server --root DIR [options]\n"
           "Stores files sent by the ZELKOR upload control under DIR.\n"
           "\n"
           "  --root DIR            folder that receives the uploads (must exist and be writable;\n"
           "                        no other running server may hold it, a folder above or below)\n"
           "  --port N              TCP port to listen on (default 10001; 0 picks a free port)\n"
           "  --bind ADDR           numeric address to listen on (default 127.0.0.1; 0.0.0.0 or ::\n"
           "                        for all; [::1] is taken too)\n"
           "  --allow CIDR          accept connections only from this range, e.g. 10.1.0.0/16 or\n"
           "                        fd00::/8; repeat for more ranges (default: every address).\n"
           "                        Others are closed before anything is read\n"
           "  --access-code CODE    access code the control sends (default: $ZELKOR_ACCESS_CODE,\n"
           "                        else the code built into the control). It is the same in every\n"
           "                        copy of the control: it keeps out mistakes, not attackers\n"
           "  --max-file-size BYTES largest file accepted (default and limit 2147483647)\n"
           "  --max-clients N       connections served at once; more are closed (default 64)\n"
           "  --max-clients-per-address N\n"
           "                        connections served at once from one client address (default 16)\n"
           "  --idle-timeout S      close a connection silent for S seconds (default 600)\n"
           "  --packet-timeout S    close a connection whose packet (header and block) is not\n"
           "                        complete S seconds after its first byte, or whose reply cannot\n"
           "                        be sent within S seconds (default 30)\n"
           "  --shared-root NAME    share the root with other instances (each with its own NAME,\n"
           "                        kept across restarts: a letter, then letters, digits, _)\n"
           "  --metrics ADDR:PORT   serve /metrics (Prometheus) and /healthz over HTTP on a\n"
           "                        numeric IPv4 address (default: off)\n"
           "  --log-format FORMAT   text (default) or json, one object per line\n"
           "  --log-level LEVEL     info (default) or debug (adds health probes)\n"
           "  --help                show this text\n"
           "  --version             show the version\n"
           "\n"
           "Wrong access codes close the connection; after 3 from one address, that address's\n"
           "next connections are refused for 1 s, doubling up to 60 s, forgotten after 10 quiet\n"
           "minutes. Once listening, the server prints \"listening ADDR:PORT\" on standard output.\n"
           "Log lines go to standard error. SIGINT or SIGTERM stops the server within a second.\n"
           "Exit status: 0 stopped, 1 cannot serve (root, lock, address), 2 bad command line.\n";
}

std::string ServerVersion() { return std::string("zelkor-server ") + ZELKOR_VERSION; }

ParseResult ParseServerOptions(const std::vector<std::string>& args, const char* envAccessCode,
                               CServerOptions& options, std::string& error) {
    CServerOptions result;
    result.accessCode = ZELKOR_DEFAULT_ACCESS_CODE;
    // Null and empty both leave the build's code in place. A later --access-code overwrites either
    // one, even with an empty value, which then fails the final check instead of falling back.
    if (envAccessCode && *envAccessCode) result.accessCode = envAccessCode;
    bool haveRoot = false;
    std::vector<std::string> seen;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        bool inlineValue = false;
        // Splits at the first '=' only, so "--root=/srv/a=b" gives "--root" and "/srv/a=b".
        // Without the leading "--" the argument stays whole and ends up in the unknown option
        // message.
        std::size_t eq = name.find('=');
        if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        // Answered on sight, before the check for --root, so "--help" works alone. Arguments to
        // its left can still fail first; those to its right are not looked at.
        if (name == "--help" || name == "-h" || name == "--version") {
            if (inlineValue) { error = name + " takes no value"; return ParseResult::Error; }
            return name == "--version" ? ParseResult::Version : ParseResult::Help;
        }
        // Each name here needs its own branch in the chain below. The last else takes whatever is
        // left over, so a name added only to this list would be checked as seconds and stored as
        // the packet time-out.
        static const char* const kWithValue[] = {"--root", "--port", "--bind", "--allow", "--access-code",
                                                 "--max-file-size", "--max-clients", "--max-clients-per-address",
                                                 "--idle-timeout", "--packet-timeout", "--shared-root", "--metrics", "--log-format",
                                                 "--log-level"};
        bool known = false;
        for (const char* option : kWithValue) known = known || name == option;
        if (!known) {
            error = "unknown option: " + name;
            return ParseResult::Error;
        }
        // A repeated option is most likely a typo in a unit file: taking either value would guess.
        if (name != "--allow" && std::find(seen.begin(), seen.end(), name) != seen.end()) {
            error = name + " given more than once";
            return ParseResult::Error;
        }
        seen.push_back(name);
        // "--port 80" uses up two arguments, "--port=80" one. "--root=" counts as having a value,
        // the empty one, and does not reach for the next argument.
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
            CNetAddress address;
            if (!ParseNumericAddress(value, address)) {
                error = "--bind takes a numeric IPv4 or IPv6 address without a port (127.0.0.1, ::1): " + value;
                return ParseResult::Error;
            }
            // Brackets are accepted but not kept, since getaddrinfo later gets this text as a
            // numeric host: "[::1]" has 5 characters, and the 3 from index 1 are "::1".
            result.bindAddress = value.front() == '[' ? value.substr(1, value.size() - 2) : value;
        } else if (name == "--allow") {
            CAddressRange range;
            std::string why;
            if (!ParseAddressRange(value, range, why)) { error = "--allow: " + why; return ParseResult::Error; }
            result.allow.push_back(range);
        } else if (name == "--access-code") {
            result.accessCode = value;
        } else if (name == "--port") {
            if (!ParseNumber(value, 0, 65535, number)) { error = "--port must be 0 to 65535"; return ParseResult::Error; }
            result.port = static_cast<int>(number);
        } else if (name == "--max-file-size") {
            if (!ParseNumber(value, 0, 2147483647, number)) { error = "--max-file-size must be 0 to 2147483647"; return ParseResult::Error; }
            result.maxFileSize = number;
        } else if (name == "--max-clients" || name == "--max-clients-per-address") {
            // Both caps share a range and a message; the conditional below is an lvalue that picks
            // the field to set.
            if (!ParseNumber(value, 1, 10000, number)) { error = name + " must be 1 to 10000"; return ParseResult::Error; }
            (name == "--max-clients" ? result.maxClients : result.maxClientsPerAddress) = static_cast<int>(number);
        } else if (name == "--shared-root") {
            if (!IsInstanceName(value)) {
                error = "--shared-root needs this instance's name: a letter, then up to 31 letters, digits or _";
                return ParseResult::Error;
            }
            result.sharedInstance = value;
        } else if (name == "--metrics") {
            if (!ParseMetricsAddress(value, result.metricsAddress, result.metricsPort)) {
                error = "--metrics must be a numeric IPv4 address and a port, such as 127.0.0.1:9464";
                return ParseResult::Error;
            }
        } else if (name == "--log-format") {
            if (value != "text" && value != "json") { error = "--log-format must be text or json"; return ParseResult::Error; }
            result.jsonLog = value == "json";
        } else if (name == "--log-level") {
            if (value != "info" && value != "debug") { error = "--log-level must be info or debug"; return ParseResult::Error; }
            result.debugLog = value == "debug";
        } else {
            // Only --idle-timeout and --packet-timeout get here. The upper limit also keeps
            // CSocketChannel's conversion to milliseconds within an int: 86400 * 1000 is 86400000.
            if (!ParseNumber(value, 1, 86400, number)) { error = name + " must be 1 to 86400 seconds"; return ParseResult::Error; }
            (name == "--idle-timeout" ? result.idleTimeoutSeconds : result.packetTimeoutSeconds) = static_cast<int>(number);
        }
    }
    if (!haveRoot) {
        error = "--root is required";
        return ParseResult::Error;
    }
    // Checked after the loop because the code may come from any of three sources; a bad
    // environment value is refused like a bad flag.
    if (!IsValidAccessCode(result.accessCode)) {
        // The code itself is not repeated: it is a secret.
        error = "the access code must be 1 to 19 printable ASCII characters without spaces";
        return ParseResult::Error;
    }
    options = std::move(result);
    return ParseResult::Run;
}

}  // namespace zelkor
