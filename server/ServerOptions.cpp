/*
 * Turns the command line into checked settings, and writes the help text and the manual page from
 * the same table of options. The parse loop looks each argument up in that table, finds its value
 * and hands it to the entry's parser, which checks it and stores it in a local settings object.
 * Rules that span several options, or cover a value from the environment, run after the loop. The
 * caller's settings are assigned only once everything has passed, so a failed parse leaves them as
 * they were.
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

// Returns false so that a parser can set the message and give up in one return statement.
bool Fail(std::string& error, const std::string& why) {
    error = why;
    return false;
}

// Reads a decimal number within low and high, both included, and leaves value alone on failure.
// With 0 to 65535, "8080" gives 8080, while "65536", "80x" and "" are refused.
bool ParseNumber(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value) {
    // strtoll would skip a leading space and take a sign, so these are turned away first; that
    // also rules out "-0".
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would make
    // a good number fail.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // The end pointer must have reached the NUL, or text is left after the digits. A number too
    // large for long long shows up in errno, as strtoll then returns its own limit.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

// The code travels in a 20-byte field with its NUL; printable ASCII only.
bool IsValidAccessCode(const std::string& code) {
    // The comparison is >= because the NUL needs one byte of the field: 19 characters pass, 20 do
    // not.
    if (code.empty() || code.size() >= static_cast<std::size_t>(UPLOAD_ACCESS_CODE_LEN)) return false;
    // The bounds leave 0x21 to 0x7E, which shuts out the space, control characters, DEL and every
    // byte of a non-ASCII UTF-8 character.
    for (unsigned char c : code)
        if (c <= 0x20 || c >= 0x7F) return false;
    return true;
}

// A name that goes into file names as it is: a letter, then letters, digits, '_'.
bool IsInstanceName(const std::string& name) {
    // The empty test comes first, so name[0] is a real character. The cast matters because isalpha
    // is undefined for a negative char.
    if (name.empty() || name.size() > 32 || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_') return false;
    return true;
}

// "127.0.0.1:9464": a numeric IPv4 address (the HTTP library here has no IPv6) and a port.
bool ParseMetricsAddress(const std::string& text, std::string& address, int& port) {
    // Splits at the last colon. An IPv6 text such as "::1:80" leaves "::1" on the left, which
    // inet_pton refuses for AF_INET.
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    // The address is written before it is checked, so on failure the caller must not use it; port
    // is set only on success.
    address = text.substr(0, colon);
    in_addr parsed{};
    std::int64_t number = 0;
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    if (!ParseNumber(text.substr(colon + 1), 0, 65535, number)) return false;
    port = static_cast<int>(number);
    return true;
}

// ---- the options: each one's parser ----

bool ParseRoot(const std::string& value, CServerOptions& options, std::string& error) {
    // Catches "--root=" and an empty argument. Whether the folder exists is not looked at here.
    if (value.empty()) return Fail(error, "--root needs a folder");
    options.root = value;
    return true;
}

bool ParsePort(const std::string& value, CServerOptions& options, std::string& error) {
    std::int64_t number = 0;
    if (!ParseNumber(value, 0, 65535, number)) return Fail(error, "--port must be 0 to 65535");
    options.port = static_cast<int>(number);
    return true;
}

bool ParseBind(const std::string& value, CServerOptions& options, std::string& error) {
    CNetAddress address;
    // The parsed address is used only as a check; the settings keep the text.
    if (!ParseNumericAddress(value, address))
        return Fail(error, "--bind takes a numeric IPv4 or IPv6 address without a port (127.0.0.1, ::1): " + value);
    // Brackets are cut off once the value has parsed: "[::1]" has 5 characters, so substr(1, 3)
    // gives "::1".
    options.bindAddress = value.front() == '[' ? value.substr(1, value.size() - 2) : value;
    return true;
}

bool ParseAllow(const std::string& value, CServerOptions& options, std::string& error) {
    CAddressRange range;
    std::string why;
    if (!ParseAddressRange(value, range, why)) return Fail(error, "--allow: " + why);
    // Each --allow adds one range to the list. The first one therefore ends the "every address"
    // meaning of an empty list.
    options.allow.push_back(range);
    return true;
}

// Overwrites the code from the environment or the build, even with an empty value;
// "--access-code=" then fails the final check instead of falling back.
bool ParseAccessCode(const std::string& value, CServerOptions& options, std::string&) {
    options.accessCode = value;  // checked once every option is read, whatever gave it
    return true;
}

bool ParseMaxFileSize(const std::string& value, CServerOptions& options, std::string& error) {
    std::int64_t number = 0;
    // The upper bound equals the default, so this option can only lower the limit. The bound also
    // guards the protocol's own limit.
    if (!ParseNumber(value, 0, 2147483647, number)) return Fail(error, "--max-file-size must be 0 to 2147483647");
    options.maxFileSize = number;
    return true;
}

// Shared by the two client limits: name goes into the message and field is the setting to fill.
// Zero is refused, so it cannot be used to mean "no limit".
bool ParseClientCount(const char* name, const std::string& value, int& field, std::string& error) {
    std::int64_t number = 0;
    if (!ParseNumber(value, 1, 10000, number)) return Fail(error, std::string(name) + " must be 1 to 10000");
    field = static_cast<int>(number);
    return true;
}

// Shared by the idle and packet time-outs, from one second to one day; zero does not switch a
// time-out off.
bool ParseSeconds(const char* name, const std::string& value, int& field, std::string& error) {
    std::int64_t number = 0;
    if (!ParseNumber(value, 1, 86400, number)) return Fail(error, std::string(name) + " must be 1 to 86400 seconds");
    field = static_cast<int>(number);
    return true;
}

bool ParseSharedRoot(const std::string& value, CServerOptions& options, std::string& error) {
    // An empty name is refused, so giving the option leaves sharedInstance non-empty. The quota
    // check in ParseServerOptions relies on that to recognise a shared root.
    if (!IsInstanceName(value))
        return Fail(error, "--shared-root needs this instance's name: a letter, then up to 31 letters, digits or _");
    options.sharedInstance = value;
    return true;
}

bool ParseMetrics(const std::string& value, CServerOptions& options, std::string& error) {
    // Writes straight into the settings, even a rejected address; this is harmless because
    // ParseServerOptions drops its local object on error.
    if (!ParseMetricsAddress(value, options.metricsAddress, options.metricsPort))
        return Fail(error, "--metrics must be a numeric IPv4 address and a port, such as 127.0.0.1:9464");
    return true;
}

bool ParseLogFormat(const std::string& value, CServerOptions& options, std::string& error) {
    // The match is exact and case-sensitive: "JSON" is refused instead of being read as text.
    if (value != "text" && value != "json") return Fail(error, "--log-format must be text or json");
    options.jsonLog = value == "json";
    return true;
}

bool ParseLogLevel(const std::string& value, CServerOptions& options, std::string& error) {
    if (value != "info" && value != "debug") return Fail(error, "--log-level must be info or debug");
    options.debugLog = value == "debug";
    return true;
}

// Shared by both quotas. Zero stands for "no quota" in the settings, so it cannot be given as a
// limit. The top of 2^60 stays well below the int64 maximum, which leaves room to add file sizes
// to a total.
bool ParseQuota(const char* name, const std::string& value, std::int64_t& field, std::string& error) {
    std::int64_t number = 0;
    if (!ParseNumber(value, 1, INT64_C(1) << 60, number)) return Fail(error, std::string(name) + " must be 1 to 2^60");
    field = number;
    return true;
}

// The value is ignored: the parse loop refuses one for a switch and passes an empty string.
bool ParseNoReplace(const std::string&, CServerOptions& options, std::string&) {
    options.noReplace = true;
    return true;
}

// "0640": an octal mode of read, write and execute bits only.
bool ParseFileMode(const std::string& value, CServerOptions& options, std::string& error) {
    const char* const why = "--file-mode must be an octal mode of 0 to 0777, such as 0640";
    // At most four digits also bounds the sum below: the largest, 7777 octal, is 4095, so mode
    // cannot overflow.
    if (value.empty() || value.size() > 4) return Fail(error, why);
    int mode = 0;
    for (char c : value) {
        if (c < '0' || c > '7') return Fail(error, why);
        // Each digit shifts the earlier ones by three bits: "0640" goes 0, 6, 52, 416, which is
        // 0640 octal.
        mode = mode * 8 + (c - '0');
    }
    // Four digits can still reach the set-user-ID, set-group-ID and sticky bits, as "1777" does;
    // those are refused.
    if (mode > 0777) return Fail(error, why);
    // Any accepted mode is 0 or more, so it stays distinct from the -1 that means "not given".
    options.fileMode = mode;
    return true;
}

bool ParseOnStored(const std::string& value, CServerOptions& options, std::string& error) {
    // An empty command is the setting for "no hook", so an option given without one is an error
    // and not a way to turn it off.
    if (value.empty()) return Fail(error, "--on-stored needs a command");
    options.onStored = value;
    return true;
}

bool ParseHookTimeout(const std::string& value, CServerOptions& options, std::string& error) {
    std::int64_t number = 0;
    // Starts at 1, so a hook cannot be given an unlimited or zero run time.
    if (!ParseNumber(value, 1, 3600, number)) return Fail(error, "--hook-timeout must be 1 to 3600 seconds");
    options.hookTimeoutSeconds = static_cast<int>(number);
    return true;
}

bool ParseHookQueue(const std::string& value, CServerOptions& options, std::string& error) {
    std::int64_t number = 0;
    if (!ParseNumber(value, 1, 100000, number)) return Fail(error, "--hook-queue must be 1 to 100000");
    options.hookQueue = static_cast<int>(number);
    return true;
}

// ---- the table ----

// Help lines are split at '\n'; --help and the manual page both come from here.
const CServerOption kOptions[] = {
    {"--root", nullptr, "DIR",
     "folder that receives the uploads (must exist and be writable;\n"
     "no other running server may hold it, a folder above or below)",
     false, ParseRoot},
    {"--port", nullptr, "N", "TCP port to listen on (default 10001; 0 picks a free port)", false, ParsePort},
    {"--bind", nullptr, "ADDR",
     "numeric address to listen on (default 127.0.0.1; 0.0.0.0 or ::\n"
     "for all; [::1] is taken too)",
     false, ParseBind},
    {"--allow", nullptr, "CIDR",
     "accept connections only from this range, e.g. 10.1.0.0/16 or\n"
     "fd00::/8; repeat for more ranges (default: every address).\n"
     "Others are closed before anything is read",
     true, ParseAllow},
    {"--access-code", nullptr, "CODE",
     "access code the control sends (default: $ZELKOR_ACCESS_CODE,\n"
     "else the code built into the control). It is the same in every\n"
     "copy of the control: it keeps out mistakes, not attackers",
     false, ParseAccessCode},
    {"--max-file-size", nullptr, "BYTES", "largest file accepted (default and limit 2147483647)", false,
     ParseMaxFileSize},
    {"--quota-bytes", nullptr, "BYTES",
     "most bytes the root may hold; a file that would pass it is\n"
     "refused before its first block (default: no quota)",
     false,
     [](const std::string& value, CServerOptions& options, std::string& error) {
         // The table holds plain function pointers, and a lambda without captures converts to one.
         // It ties the shared parser to this option's name and field; the other lambdas here do
         // the same.
         return ParseQuota("--quota-bytes", value, options.quotaBytes, error);
     }},
    {"--quota-files", nullptr, "N", "most files the root may hold (default: no quota)", false,
     [](const std::string& value, CServerOptions& options, std::string& error) {
         return ParseQuota("--quota-files", value, options.quotaFiles, error);
     }},
    {"--no-replace", nullptr, nullptr,
     "never replace a stored file: an upload to a taken name is\n"
     "refused (a copy beside it is still stored)",
     false, ParseNoReplace},
    {"--file-mode", nullptr, "MODE",
     "octal mode of stored files, e.g. 0640; folders get it with\n"
     "search added (0750). Default 0644 and 0755 less the umask",
     false, ParseFileMode},
    {"--on-stored", nullptr, "CMD",
     "run CMD with /bin/sh -c for each stored file, the event as\n"
     "one JSON line on its standard input (default: none)",
     false, ParseOnStored},
    {"--hook-timeout", nullptr, "S", "kill a hook still running after S seconds (default 30)", false, ParseHookTimeout},
    {"--hook-queue", nullptr, "N",
     "stored-file events waiting for the hook at most; more are\n"
     "dropped and logged (default 1000)",
     false, ParseHookQueue},
    {"--max-clients", nullptr, "N", "connections served at once; more are closed (default 64)", false,
     [](const std::string& value, CServerOptions& options, std::string& error) {
         return ParseClientCount("--max-clients", value, options.maxClients, error);
     }},
    {"--max-clients-per-address", nullptr, "N", "connections served at once from one client address (default 16)",
     false,
     [](const std::string& value, CServerOptions& options, std::string& error) {
         return ParseClientCount("--max-clients-per-address", value, options.maxClientsPerAddress, error);
     }},
    {"--idle-timeout", nullptr, "S", "close a connection silent for S seconds (default 600)", false,
     [](const std::string& value, CServerOptions& options, std::string& error) {
         return ParseSeconds("--idle-timeout", value, options.idleTimeoutSeconds, error);
     }},
    {"--packet-timeout", nullptr, "S",
     "close a connection whose packet (header and block) is not\n"
     "complete S seconds after its first byte, or whose reply cannot\n"
     "be sent within S seconds (default 30)",
     false,
     [](const std::string& value, CServerOptions& options, std::string& error) {
         return ParseSeconds("--packet-timeout", value, options.packetTimeoutSeconds, error);
     }},
    {"--shared-root", nullptr, "NAME",
     "share the root with other instances (each with its own NAME,\n"
     "kept across restarts: a letter, then letters, digits, _)",
     false, ParseSharedRoot},
    {"--metrics", nullptr, "ADDR:PORT",
     "serve /metrics (Prometheus) and /healthz over HTTP on a\n"
     "numeric IPv4 address (default: off)",
     false, ParseMetrics},
    {"--http", nullptr, "ADDR:PORT",
     "take uploads from browsers (tus 1.0.0 under /uploads/) over\n"
     "HTTP on a numeric IPv4 address (default: off); needs\n"
     "--grant-key-file",
     false,
     [](const std::string& value, CServerOptions& options, std::string& error) {
         // Takes the same address form as --metrics, so ParseMetricsAddress is reused and only the
         // message differs.
         if (ParseMetricsAddress(value, options.http.address, options.http.port)) return true;
         return Fail(error, "--http must be a numeric IPv4 address and a port, such as 0.0.0.0:8443");
     }},
    {"--grant-key-file", nullptr, "FILE",
     "the key that signs upload grants (at least 32 bytes, in a\n"
     "file only its owner may read)",
     false,
     [](const std::string& value, CServerOptions& options, std::string& error) {
         // Only the path is stored and tested for being empty; the key file is not opened here.
         options.http.grantKeyFile = value;
         return !value.empty() || Fail(error, "--grant-key-file needs a file");
     }},
    {"--http-origin", nullptr, "ORIGIN",
     "pages of this origin may upload (CORS), e.g.\n"
     "https://learn.school.edu; repeat for more (default: none)",
     true,
     [](const std::string& value, CServerOptions& options, std::string& error) {
         return ParseHttpOrigin(value, options.http, error);
     }},
    {"--http-upload-expiry", nullptr, "S",
     "remove an unfinished HTTP upload S seconds after its last\n"
     "byte (default 86400)",
     false,
     [](const std::string& value, CServerOptions& options, std::string& error) {
         return ParseHttpUploadExpiry(value, options.http, error);
     }},
    {"--log-format", nullptr, "FORMAT", "text (default) or json, one object per line", false, ParseLogFormat},
    {"--log-level", nullptr, "LEVEL", "info (default) or debug (adds health probes)", false, ParseLogLevel},
    {"--help", "-h", nullptr, "show this text", false, nullptr},
    {"--version", nullptr, nullptr, "show the version", false, nullptr},
};

// Names match in full, so shortened forms are unknown options. The result points into the static
// table, so it stays valid and two finds of one option give equal pointers, also through its
// alias.
const CServerOption* FindOption(const std::string& name) {
    for (const CServerOption& option : kOptions)
        if (name == option.name || (option.alias && name == option.alias)) return &option;
    return nullptr;
}

// "  --root DIR" and its help from column 24; a longer label has its help on the next line.
void AppendHelp(std::string& text, const CServerOption& option) {
    const std::size_t kHelpColumn = 24;
    std::string label = std::string("  ") + option.name;
    if (option.argument) label += std::string(" ") + option.argument;
    text += label;
    // Strictly less, so at least one space parts label and help. "  --root DIR" is 12 long and
    // gets 12 spaces; "  --max-clients-per-address N" is 29 and moves its help to the next line.
    if (label.size() < kHelpColumn) {
        text.append(kHelpColumn - label.size(), ' ');
    } else {
        text += '\n';
        text.append(kHelpColumn, ' ');
    }
    for (const char* c = option.help; *c; ++c) {
        text += *c;
        // Indents the next help line to the same column; the table's text carries no indent of its
        // own.
        if (*c == '\n') text.append(kHelpColumn, ' ');
    }
    text += '\n';
}

// Roff needs its backslashes doubled and a line that starts with '.' or '\'' escaped.
std::string RoffText(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        // The \& prints nothing, but keeps roff from taking the line as a request.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        // In the output a backslash becomes \e, and a hyphen becomes \- so that option names print
        // with a plain minus: "--root" gives "\-\-root".
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
        lineStart = c == '\n';
    }
    return out;
}

const char* const kUsageLead =
    "Usage: zelkor-server --root DIR [options]\n"
    "Stores files sent by the ZELKOR upload control under DIR.\n";

// Used by both the help and the manual, so it must stay plain text; ServerManual escapes it for
// roff.
const char* const kUsageTail =
    "Wrong access codes close the connection; after 3 from one address, that address's\n"
    "next connections are refused for 1 s, doubling up to 60 s, forgotten after 10 quiet\n"
    "minutes. Once listening, the server prints \"listening ADDR:PORT\" on standard output.\n"
    "Log lines go to standard error. SIGINT or SIGTERM stops the server within a second.\n"
    "Exit status: 0 stopped, 1 cannot serve (root, lock, address) or lost its lease, 2 bad\n"
    "command line.\n";

// What the manual says beyond the options: where the server takes its settings from.
const char* const kManualTail =
    ".SH ENVIRONMENT\n"
    ".TP\n\\fBZELKOR_ACCESS_CODE\\fR\n"
    "The access code when \\fB\\-\\-access\\-code\\fR is not given. A hook given with\n"
    "\\fB\\-\\-on\\-stored\\fR runs without it.\n"
    ".TP\n\\fBJOURNAL_STREAM\\fR\n"
    "Set by systemd: when it names standard error, log lines carry no time of their own.\n"
    ".SH FILES\n"
    ".TP\n\\fI/etc/default/zelkor\\-server\\fR\n"
    "The options (ZELKOR_OPTIONS) and the access code of the packaged service.\n"
    ".TP\n\\fI/var/lib/zelkor\\-server\\fR\n"
    "The packaged service's storage root.\n"
    ".TP\n\\fI/usr/share/doc/zelkor\\-server/server.md\\fR\n"
    "The guide: storage, names, replies, the log, metrics, the write rules and the hook.\n"
    ".SH SEE ALSO\n"
    ".BR systemctl (1),\n"
    ".BR haproxy (1),\n"
    "\\fI/usr/share/doc/zelkor\\-server/scale\\-out.md\\fR\n";

}  // namespace

// The caller gets the static array itself and must not free it. The entries for --help and
// --version have a null parser, so check before calling one.
const CServerOption* ServerOptionTable(std::size_t& count) {
    count = sizeof kOptions / sizeof kOptions[0];
    return kOptions;
}

std::string ServerUsage() {
    std::string text = std::string(kUsageLead) + "\n";
    for (const CServerOption& option : kOptions) AppendHelp(text, option);
    return text + "\n" + kUsageTail;
}

// Builds the page in the table's order, one .TP paragraph per option. Table text must pass through
// RoffText, while the font changes and requests around it are added unescaped.
std::string ServerManual() {
    // The version is joined to its neighbours as adjacent string literals, so ZELKOR_VERSION must
    // be defined as a quoted string.
    std::string page = ".TH ZELKOR-SERVER 1 \"\" \"zelkor-server " ZELKOR_VERSION "\" \"User Commands\"\n"
                       ".SH NAME\n"
                       "zelkor\\-server \\- upload server for the ZELKOR upload control\n"
                       ".SH SYNOPSIS\n"
                       ".B zelkor\\-server\n"
                       "\\fB\\-\\-root\\fR \\fIDIR\\fR [\\fIoptions\\fR]\n"
                       ".SH DESCRIPTION\n"
                       "Stores files sent by the ZELKOR upload control under DIR.\n"
                       ".SH OPTIONS\n";
    for (const CServerOption& option : kOptions) {
        page += ".TP\n\\fB" + RoffText(option.name) + "\\fR";
        if (option.alias) page += ", \\fB" + RoffText(option.alias) + "\\fR";
        if (option.argument) page += " \\fI" + RoffText(option.argument) + "\\fR";
        std::string help = option.help;
        // The breaks suit the help's columns only; as spaces they let roff fill the lines to its
        // own width.
        for (char& c : help)
            if (c == '\n') c = ' ';
        page += "\n" + RoffText(help) + "\n";
    }
    // kManualTail is already roff and is added as it is; escaping it would print its requests as
    // text.
    return page + ".SH NOTES\n" + RoffText(kUsageTail) + kManualTail;
}

std::string ServerVersion() { return std::string("zelkor-server ") + ZELKOR_VERSION; }

ParseResult ParseServerOptions(const std::vector<std::string>& args, const char* envAccessCode,
                               CServerOptions& options, std::string& error) {
    // Everything is collected here, so no error, help or version return touches the caller's
    // options.
    CServerOptions result;
    result.accessCode = ZELKOR_DEFAULT_ACCESS_CODE;
    // An empty variable counts as unset and leaves the build's default in place. Both are set
    // before the loop, so that --access-code overrides them.
    if (envAccessCode && *envAccessCode) result.accessCode = envAccessCode;
    std::vector<const CServerOption*> seen;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        // Kept apart from value, which may be empty: "--root=" has a value, the empty one, and
        // must not take the next argument instead.
        bool inlineValue = false;
        std::size_t eq = name.find('=');
        // Splits at the first '=', so the value may hold more: "--on-stored=A=1 cmd" gives "A=1
        // cmd". Only names with two dashes are split; "-h=1" is looked up whole and is unknown.
        if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        const CServerOption* option = FindOption(name);
        if (!option) {
            error = "unknown option: " + name;
            return ParseResult::Error;
        }
        // Returns at once, so help works without --root and later arguments are not read. An error
        // in an earlier argument is still reported first.
        if (!option->parse) {  // --help, --version: the answer is the whole run
            if (inlineValue) {
                error = name + " takes no value";
                return ParseResult::Error;
            }
            // Compares the table's name and not the typed one, so "-h" gives the help as well.
            return std::string(option->name) == "--version" ? ParseResult::Version : ParseResult::Help;
        }
        // A repeated option is most likely a typo in a unit file: taking either value would guess.
        if (!option->repeatable && std::find(seen.begin(), seen.end(), option) != seen.end()) {
            error = name + " given more than once";
            return ParseResult::Error;
        }
        // Holds table pointers, not spellings, so "--port 1 --port=2" counts as a repeat.
        seen.push_back(option);
        if (!option->argument) {  // a switch: --no-replace
            // Even an empty value is refused here, as in "--no-replace=".
            if (inlineValue) {
                error = name + " takes no value";
                return ParseResult::Error;
            }
        } else if (!inlineValue) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return ParseResult::Error;
            }
            // Takes the next argument whatever it looks like, so a value may start with a dash;
            // the increment keeps the loop from reading it as an option.
            value = args[++i];
        }
        if (!option->parse(value, result, error)) return ParseResult::Error;
    }
    // The checks from here on wait for the whole command line, because options may come in any
    // order.
    if (result.root.empty()) {
        error = "--root is required";
        return ParseResult::Error;
    }
    if (!CheckHttpDoorOptions(result.http, error)) return ParseResult::Error;
    // The quota parser refuses 0, so a value above 0 means that the option was given.
    if ((result.quotaBytes > 0 || result.quotaFiles > 0) && !result.sharedInstance.empty()) {
        // Each instance would count only its own uploads against the one root.
        error = "--quota-bytes and --quota-files count what one server stores; on a shared root use the file system's quota";
        return ParseResult::Error;
    }
    // Covers the code from all three sources, the build's default included.
    if (!IsValidAccessCode(result.accessCode)) {
        // The code itself is not repeated: it is a secret.
        error = "the access code must be 1 to 19 printable ASCII characters without spaces";
        return ParseResult::Error;
    }
    options = std::move(result);
    return ParseResult::Run;
}

}  // namespace zelkor
