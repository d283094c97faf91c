// The allow-list of sites the module was built with: zelkor_safe_sites.inc, written by
// CMake from ZELKOR_SAFE_SITES (cmake/ZelkorSafeSites.cmake), one SafeSite row per site.
#include "control/SiteLock.h"

namespace {

const SafeSite kBuiltInSafeSites[] = {
#include "zelkor_safe_sites.inc"
    {nullptr, nullptr, false, 0},
};

}  // namespace

bool IsBuiltInSafeSiteUrl(const std::wstring& url) {
    return IsSafeSiteUrl(url, kBuiltInSafeSites, sizeof kBuiltInSafeSites / sizeof kBuiltInSafeSites[0] - 1);
}
