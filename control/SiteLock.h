// Pages that may script the control: which browser page, if any, is behind a client site,
// and whether its URL is on an allow-list of sites: the module's own (fixed at build time)
// or the machine policy's, both written and judged by the same rules.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

// One allowed site: a scheme, a host (or every host below it) and a port.
struct SafeSite {
    std::wstring scheme;  // "http" or "https"
    std::wstring host;    // lower case
    bool subdomains;      // written "*.host": any host that ends in ".host", not host itself
    DWORD port;
};

// Parses a list of sites: entries separated by ";" or ",", each SCHEME://HOST[:PORT] with
// SCHEME http or https, HOST a name or *.NAME (its subdomains), PORT 1 to 65535 (without
// it the scheme's own, 80 or 443), an optional "/" at the end, letters in any case, blanks
// around an entry ignored. Each well-formed entry is added to *sites; a malformed one adds
// nothing and is counted in the result, the number of entries refused.
size_t ParseSafeSites(const std::wstring& list, std::vector<SafeSite>* sites);

// Scheme and host names compare without case: the lists' entries and a page's URL are
// put in lower case (ASCII letters; an entry with other letters does not parse).
std::wstring LowerAscii(std::wstring text);

// True when a browser document is behind the site: the container's document (a dispatch
// object with a URL property, from the site's services or its container) or the
// container's URL moniker. *url is then the page's URL, empty when it cannot be read.
// False for a desktop host, which has neither, and for no site.
bool FindPage(IOleClientSite* site, std::wstring* url);

// The allow-list the module was built with (CMake's ZELKOR_SAFE_SITES; empty by default).
const std::vector<SafeSite>& BuiltInSafeSites();

// The sites the machine policy adds (RegistryKeys.h), read now; none without the policy.
// A value that is not a string, or an entry that does not parse, adds nothing.
std::vector<SafeSite> PolicySafeSites();

// True when the page's URL, parsed by the system (IUri), has the scheme, host and port of
// a site on the module's list or the machine policy's. A URL that does not parse matches
// nothing.
bool IsAllowedPageUrl(const std::wstring& url);
