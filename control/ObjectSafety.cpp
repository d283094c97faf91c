#include "control/ObjectSafety.h"

#include <ocidl.h>

#include <string>

#include "control/SiteLock.h"
#include "framework/Guard.h"

DWORD CSiteLockedSafety::OptionFor(REFIID riid) const noexcept {
    if (IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, m_dispatchIid)) return INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    if (IsEqualIID(riid, IID_IPersistPropertyBag) || IsEqualIID(riid, IID_IPersistStreamInit) ||
        IsEqualIID(riid, IID_IPersistStorage))
        return INTERFACESAFE_FOR_UNTRUSTED_DATA;
    return 0;
}

DWORD CSiteLockedSafety::AllowedOptions() {
    std::wstring url;
    const ComPtr<IOleClientSite> site = SafetySite();
    if (!FindPage(site.get(), &url) || !IsAllowedPageUrl(url)) return 0;
    return INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
}

STDMETHODIMP CSiteLockedSafety::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) {
    if (!supported || !enabled) return E_POINTER;
    *supported = 0;
    *enabled = 0;
    const DWORD option = OptionFor(riid);
    if (!option) return E_NOINTERFACE;
    // A bit granted under an earlier page may still be in m_enabled, so it is masked with what is
    // supported now.
    return GuardCom([&]() -> HRESULT {
        *supported = option & AllowedOptions();
        *enabled = m_enabled & *supported;
        return S_OK;
    });
}

// A request for an option the page may not have fails, and the container then treats the
// control as unsafe; clearing an option always succeeds.
STDMETHODIMP CSiteLockedSafety::SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) {
    const DWORD option = OptionFor(riid);
    if (!option) return E_NOINTERFACE;
    const DWORD wanted = mask & enabled;
    return GuardCom([&]() -> HRESULT {
        // The page is looked up only when a bit is to be set. A dispatch interface asked for both
        // bits fails, because its option covers the caller bit alone.
        if (wanted && (wanted & ~(option & AllowedOptions()))) return E_FAIL;
        m_enabled = (m_enabled & ~(mask & option)) | wanted;
        return S_OK;
    });
}
