// Pages that may script the control: which browser page, if any, is behind a client site,
// and whether its URL is on an allow-list of sites.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>

// One allowed site: a scheme, a host (or every host below it) and a port.
struct SafeSite {
    const wchar_t* scheme;  // "http" or "https"
    const wchar_t* host;    // lower case
    bool subdomains;        // written "*.host": any host that ends in ".host", not host itself
    DWORD port;
};

// True when a browser document is behind the site: the container's document (a dispatch
// object with a URL property, from the site's services or its container) or the
// container's URL moniker. *url is then the page's URL, empty when it cannot be read.
// False for a desktop host, which has neither, and for no site.
bool FindPage(IOleClientSite* site, std::wstring* url);

// True when the URL, parsed by the system (IUri), has the scheme, host and port of one of
// the count sites. A URL that does not parse matches nothing.
bool IsSafeSiteUrl(const std::wstring& url, const SafeSite* sites, size_t count);

// The allow-list the module was built with (CMake's ZELKOR_SAFE_SITES; empty by default).
bool IsBuiltInSafeSiteUrl(const std::wstring& url);
