#include "control/TraceSetup.h"

#include "control/RegistryKeys.h"
#include "framework/Handles.h"

#include <mutex>
#include <vector>

namespace {

const DWORD kDefaultLimitKB = 1024;
const DWORD kMaxPathChars = 1024;

bool ReadDword(HKEY key, const wchar_t* name, DWORD* value) {
    DWORD bytes = sizeof *value;
    return ::RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, value, &bytes) == ERROR_SUCCESS;
}

// The path in the ANSI code page, as the rest of the control names files; empty when it
// cannot be read or has no ANSI form.
std::string ReadPath(HKEY key, const wchar_t* name) {
    std::vector<wchar_t> text(kMaxPathChars + 1);
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) != ERROR_SUCCESS) return {};
    BOOL lossy = FALSE;
    const int length = ::WideCharToMultiByte(CP_ACP, 0, text.data(), -1, nullptr, 0, nullptr, &lossy);
    if (length <= 1 || lossy) return {};
    std::string path(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), -1, &path[0], length, nullptr, nullptr);
    path.resize(static_cast<size_t>(length - 1));
    return path;
}

}  // namespace

CTraceSettings ReadTraceSettings(HKEY root, const wchar_t* keyPath, REGSAM view, bool* found) {
    CTraceSettings settings;
    *found = false;
    CRegKeyHandle key;
    if (::RegOpenKeyExW(root, keyPath, 0, KEY_QUERY_VALUE | view, key.put()) != ERROR_SUCCESS) return settings;
    DWORD on = 0;
    if (!ReadDword(key.get(), L"Trace", &on)) return settings;
    *found = true;
    settings.enabled = on != 0;
    settings.file = ReadPath(key.get(), L"TraceFile");
    DWORD limitKB = kDefaultLimitKB;
    if (!ReadDword(key.get(), L"TraceFileLimitKB", &limitKB) || limitKB == 0) limitKB = kDefaultLimitKB;
    settings.maxFileBytes = limitKB > 1024u * 1024 ? 1ul << 30 : limitKB * 1024ul;  // at most 1 GiB
    return settings;
}

void SetUpTraceOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        bool found = false;
        CTraceSettings settings = ReadTraceSettings(HKEY_LOCAL_MACHINE, ZELKOR_CONTROL_KEY, KEY_WOW64_64KEY, &found);
        if (!found) settings = ReadTraceSettings(HKEY_CURRENT_USER, ZELKOR_CONTROL_KEY, 0, &found);
        ConfigureTrace(settings);
        if (TraceOn()) Trace("control", "trace on%s%s", settings.file.empty() ? "" : ", file ", settings.file.c_str());
    });
}
