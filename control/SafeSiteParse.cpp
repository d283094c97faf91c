// The allow-list's entries as text, the one parser for the module's own list and the
// machine policy's. cmake/ZelkorSafeSites.cmake checks the build setting by the same rules
// so that a malformed one stops the build before it gets here.
#include "control/SiteLock.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
bool IsLetterOrDigit(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9'); }

// A DNS label: letters and digits, hyphens inside.
bool IsLabel(const std::wstring& text, size_t begin, size_t end) {
    if (begin >= end || !IsLetterOrDigit(text[begin]) || !IsLetterOrDigit(text[end - 1])) return false;
    for (size_t i = begin; i < end; ++i)
        if (!IsLetterOrDigit(text[i]) && text[i] != L'-') return false;
    return true;
}

bool IsHostName(const std::wstring& host) {
    size_t begin = 0;
    for (;;) {
        const size_t dot = host.find(L'.', begin);
        const size_t end = dot == std::wstring::npos ? host.size() : dot;
        if (!IsLabel(host, begin, end)) return false;
        if (dot == std::wstring::npos) return true;
        begin = dot + 1;
    }
}

// SCHEME://[*.]HOST[:PORT][/], already trimmed and in lower case.
bool ParseEntry(const std::wstring& entry, SafeSite* site) {
    size_t at = 0;
    if (entry.compare(0, 8, L"https://") == 0) {
        site->scheme = L"https";
        site->port = 443;
        at = 8;
    } else if (entry.compare(0, 7, L"http://") == 0) {
        site->scheme = L"http";
        site->port = 80;
        at = 7;
    } else {
        return false;
    }
    size_t end = entry.size();
    if (end > at && entry[end - 1] == L'/') --end;
    site->subdomains = entry.compare(at, 2, L"*.") == 0;
    if (site->subdomains) at += 2;
    const size_t colon = entry.find(L':', at);
    const size_t hostEnd = colon == std::wstring::npos || colon > end ? end : colon;
    site->host = entry.substr(at, hostEnd - at);
    if (!IsHostName(site->host)) return false;
    if (hostEnd == end) return true;
    // A port: digits only, 1 to 65535 (leading zeros allowed, as the build setting takes them).
    const size_t digits = end - hostEnd - 1;
    if (digits == 0 || digits > 9) return false;
    DWORD port = 0;
    for (size_t i = hostEnd + 1; i < end; ++i) {
        if (entry[i] < L'0' || entry[i] > L'9') return false;
        port = port * 10 + static_cast<DWORD>(entry[i] - L'0');
    }
    if (port < 1 || port > 65535) return false;
    site->port = port;
    return true;
}

}  // namespace

std::wstring LowerAscii(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

size_t ParseSafeSites(const std::wstring& list, std::vector<SafeSite>* sites) {
    size_t refused = 0;
    size_t begin = 0;
    while (begin <= list.size()) {
        size_t end = list.find_first_of(L";,", begin);
        if (end == std::wstring::npos) end = list.size();
        size_t first = begin, last = end;
        while (first < last && IsBlank(list[first])) ++first;
        while (last > first && IsBlank(list[last - 1])) --last;
        if (first < last) {
            SafeSite site;
            if (ParseEntry(LowerAscii(list.substr(first, last - first)), &site))
                sites->push_back(site);
            else
                ++refused;
        }
        begin = end + 1;
    }
    return refused;
}
