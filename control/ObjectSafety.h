// IObjectSafety of a control scripted from pages, locked to the sites it was built for and
// those the machine policy adds: safe for scripting (its dispatch interfaces) and for
// initialisation (its persistence interfaces) only while the page behind its client site
// is on the module's allow-list or the policy's.
// Any other page, a site with no page behind it, and no site get no safety at all.
#pragma once

#include <windows.h>
#include <objsafe.h>

#include "framework/Com.h"

class CSiteLockedSafety : public IObjectSafety {
public:
    STDMETHODIMP GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override;
    STDMETHODIMP SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override;

protected:
    explicit CSiteLockedSafety(const IID& dispatchIid) noexcept : m_dispatchIid(dispatchIid) {}
    ~CSiteLockedSafety() = default;
    // The control's client site now (a new reference), or null.
    virtual ComPtr<IOleClientSite> SafetySite() = 0;

private:
    // The option an interface can be made safe for; 0 for an interface the control does not
    // offer to pages.
    DWORD OptionFor(REFIID riid) const noexcept;
    // The options the current page may have: both, or none.
    DWORD AllowedOptions();

    const IID& m_dispatchIid;
    DWORD m_enabled = 0;  // INTERFACESAFE_FOR_UNTRUSTED_CALLER / _DATA, as the container set them
};
