// Command line of zelkor-server: every option, its default and its check live here.
#pragma once

#include "server/NetAddress.h"
#include "server/tus/TusOptions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelkor {

struct CServerOptions {
    std::string root;
    std::string bindAddress = "127.0.0.1";  // numeric, without brackets
    int port = 10001;
    std::string accessCode;
    std::int64_t maxFileSize = 2147483647;  // the protocol's own limit
    std::int64_t quotaBytes = 0;            // --quota-bytes; 0: none
    std::int64_t quotaFiles = 0;            // --quota-files; 0: none
    bool noReplace = false;                 // --no-replace: a stored file is never replaced
    int fileMode = -1;                      // --file-mode; -1: 0644 (folders 0755) less the umask
    std::string onStored;                   // --on-stored CMD; empty: no hook
    int hookTimeoutSeconds = 30;
    int hookQueue = 1000;
    int maxClients = 64;
    int maxClientsPerAddress = 16;          // one address (or one NAT) never fills the server
    int idleTimeoutSeconds = 600;           // a user may take a while to answer "replace?"
    int packetTimeoutSeconds = 30;          // a header and its block, from its first byte
    std::vector<CAddressRange> allow;       // empty: every address
    std::string sharedInstance;             // --shared-root NAME; empty: the root is this server's alone
    std::string metricsAddress;             // --metrics ADDR:PORT; empty: no endpoint
    int metricsPort = 0;
    CHttpDoorOptions http;  // --http and its options
    bool jsonLog = false;
    bool debugLog = false;
};

enum class ParseResult { Run, Help, Version, Error };

// One command-line option: --help, the manual page and the parser all read this table.
struct CServerOption {
    const char* name;      // "--port"
    const char* alias;     // another spelling ("-h"), or null
    const char* argument;  // the value's name in the help ("N"), or null for none
                           // (a switch such as --no-replace: its parser gets "")
    const char* help;      // lines split at '\n'
    bool repeatable;       // each given value adds (--allow); else a second one is refused
    // Stores the value into the options, or says why it cannot; null: --help, --version.
    bool (*parse)(const std::string& value, CServerOptions& options, std::string& error);
};

// The table, in the order --help lists it.
const CServerOption* ServerOptionTable(std::size_t& count);

// Parses argv[1..]; the access code comes from --access-code, else from envAccessCode
// (ZELKOR_ACCESS_CODE, may be null), else the build's default. On Error, error says why.
ParseResult ParseServerOptions(const std::vector<std::string>& args, const char* envAccessCode,
                               CServerOptions& options, std::string& error);

std::string ServerUsage();
std::string ServerManual();  // the manual page zelkor-server(1), in roff
std::string ServerVersion();  // "zelkor-server 1.0"

}  // namespace zelkor
