/*
 * Checks the command line values of the HTTP upload door and stores them in CHttpDoorOptions. The
 * two parsers take one value each and leave the options unchanged when they fail;
 * CheckHttpDoorOptions looks at combinations, so it has to run after the last option is parsed.
 * Failures set error and return false.
 */
#include "server/tus/TusOptions.h"

#include <cctype>
#include <cstdlib>

namespace zelkor {

bool ParseHttpOrigin(const std::string& value, CHttpDoorOptions& options, std::string& error) {
    std::size_t hostStart = 0;
    if (value.compare(0, 7, "http://") == 0)
        hostStart = 7;
    else if (value.compare(0, 8, "https://") == 0)
        hostStart = 8;
    bool ok = hostStart > 0 && value.size() > hostStart;
    for (std::size_t i = hostStart; ok && i < value.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        ok = std::isalnum(c) || c == '-' || c == '.' || c == ':' || c == '[' || c == ']';
    }
    if (!ok) {
        error =
            "--http-origin takes an origin as browsers send it, such as https://learn.school.edu "
            "(a scheme, a host, maybe a port; no path): " +
            value;
        return false;
    }
    options.origins.push_back(value);
    return true;
}

bool ParseHttpUploadExpiry(const std::string& value, CHttpDoorOptions& options, std::string& error) {
    char* end = nullptr;
    // strtol would skip leading blanks and take a sign, so the first character must be a digit;
    // otherwise -1 fails the range check below.
    long seconds = value.empty() || !std::isdigit(static_cast<unsigned char>(value[0]))
                       ? -1
                       : std::strtol(value.c_str(), &end, 10);
    // For "90s" end points at the "s" and the value is refused; end is null when strtol did not
    // run. A number too large for long comes back as LONG_MAX and fails the upper bound, which
    // also keeps the cast to int exact.
    if (seconds < 1 || seconds > 30L * 86400 || (end && *end)) {
        error = "--http-upload-expiry must be 1 to 2592000 seconds (30 days)";
        return false;
    }
    options.uploadExpirySeconds = static_cast<int>(seconds);
    return true;
}

bool CheckHttpDoorOptions(const CHttpDoorOptions& options, std::string& error) {
    if (options.Enabled() && options.grantKeyFile.empty()) {
        error = "--http needs --grant-key-file: HTTP uploads are taken only with grants signed by that key";
        return false;
    }
    if (!options.Enabled() && (!options.grantKeyFile.empty() || !options.origins.empty())) {
        error = "--grant-key-file and --http-origin are for --http, which is not given";
        return false;
    }
    return true;
}

}  // namespace zelkor
