// The sites the machine policy adds (RegistryKeys.h): every REG_SZ value of the policy
// key, parsed as the module's own list is. Only HKEY_LOCAL_MACHINE is read, in its 64-bit
// view where Group Policy writes (the flag is ignored on 32-bit Windows). Nothing about
// the policy reaches a page: a value that is not a string or an entry that does not parse
// adds no site, and only the debugger output names it, for the administrator.
#include "control/SiteLock.h"

#include "control/RegistryKeys.h"
#include "framework/Handles.h"

namespace {

// Longer values are no list an administrator wrote; they add nothing.
const DWORD kMaxValueBytes = 32768;
const DWORD kMaxNameChars = 256;

void ReportRefused(const wchar_t* name, const wchar_t* why) {
    std::wstring text = L"ZELKOR: machine policy " ZELKOR_POLICY_SAFE_SITES_KEY L" value \"";
    text += name;
    text += L"\" ";
    text += why;
    text += L"; it adds no site\n";
    ::OutputDebugStringW(text.c_str());
}

}  // namespace

std::vector<SafeSite> PolicySafeSites() {
    std::vector<SafeSite> sites;
    CRegKeyHandle key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, ZELKOR_POLICY_SAFE_SITES_KEY, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                        key.put()) != ERROR_SUCCESS)
        return sites;
    std::vector<BYTE> data(kMaxValueBytes + sizeof(wchar_t));
    for (DWORD index = 0;; ++index) {
        wchar_t name[kMaxNameChars + 1];
        DWORD nameChars = kMaxNameChars + 1;
        DWORD type = REG_NONE;
        DWORD bytes = kMaxValueBytes;
        const LONG status = ::RegEnumValueW(key.get(), index, name, &nameChars, nullptr, &type, data.data(), &bytes);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status == ERROR_MORE_DATA) {
            ReportRefused(L"(one of them)", L"or its name is too long");
            continue;
        }
        if (status != ERROR_SUCCESS) break;
        if (type != REG_SZ) {
            ReportRefused(name, L"is not a string (REG_SZ)");
            continue;
        }
        // The stored bytes, without the one terminating NUL they usually end with; a NUL
        // inside is no character of an entry, so the parser refuses that entry.
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), bytes / sizeof(wchar_t));
        if (!text.empty() && text.back() == L'\0') text.pop_back();
        if (ParseSafeSites(text, &sites) != 0) ReportRefused(name, L"holds an entry that is not SCHEME://HOST[:PORT]");
    }
    return sites;
}
