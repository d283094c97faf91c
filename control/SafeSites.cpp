// The allow-list of sites the module was built with: zelkor_safe_sites.inc, written by
// CMake from ZELKOR_SAFE_SITES (cmake/ZelkorSafeSites.cmake), one entry per line, parsed
// once by the parser the machine policy's list goes through.
#include "control/SiteLock.h"

namespace {

const wchar_t kBuiltInSafeSites[] = L""
#include "zelkor_safe_sites.inc"
    ;

}  // namespace

const std::vector<SafeSite>& BuiltInSafeSites() {
    static const std::vector<SafeSite> sites = [] {
        std::vector<SafeSite> parsed;
        ParseSafeSites(kBuiltInSafeSites, &parsed);
        return parsed;
    }();
    return sites;
}
