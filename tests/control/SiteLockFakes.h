// A test container's client site that reports a given page to the control (through the
// document its services offer, through its container, through a URL moniker, or no page
// at all), the control created from a module loaded by path, and the questions a browser
// asks it: IObjectSafety's answers and RegisterMsgCB's.
#pragma once

#include <windows.h>
#include <docobj.h>
#include <objsafe.h>
#include <ocidl.h>
#include <servprov.h>
#include <urlmon.h>

#include <atomic>
#include <initializer_list>
#include <string>

#include "control/ZelkorDispIds.h"
#include "framework/Com.h"
#include "zelkor_h.h"

namespace sitelock_test {

// Both ends of a hosted control are played here: a test creates the control with CControlModule,
// gives it one of the two sites through SetClientSite, then uses AskSafety and RegisterCallback to
// see how it answers. Each site holds a CFakeDocument with the page's URL, and the sites differ in
// the route by which the control can reach that URL. Sites and document count references but never
// delete themselves. The control must therefore drop its site, by SetClientSite(nullptr), before
// the site leaves scope.
inline const DWORD kCaller = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
inline const DWORD kData = INTERFACESAFE_FOR_UNTRUSTED_DATA;

// Widens char by char with no code page, so it is right for ASCII text only, which the tests' URLs
// are.
inline std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A document as a script sees it: an IDispatch with the property URL.
class CFakeDocument final : public IDispatch {
public:
    explicit CFakeDocument(const std::wstring& url) : m_url(url) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }  // lives on the test's stack
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { *count = 0; return S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        // The name is compared without regard to case, so "url" finds the property too. Only a
        // lone name is taken, since further names would be named arguments, which this property
        // does not have.
        if (count != 1 || _wcsicmp(names[0], L"URL") != 0) return DISP_E_UNKNOWNNAME;
        ids[0] = kUrlId;
        return S_OK;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                        UINT*) override {
        // The flag is tested as a bit because script callers may combine DISPATCH_METHOD with
        // DISPATCH_PROPERTYGET.
        if (id != kUrlId || !(flags & DISPATCH_PROPERTYGET) || !result) return DISP_E_MEMBERNOTFOUND;
        V_VT(result) = VT_BSTR;
        // A new string on each call, which the caller owns and frees with the VARIANT.
        V_BSTR(result) = ::SysAllocString(m_url.c_str());
        return S_OK;
    }

private:
    // GetIDsOfNames hands out this number and Invoke accepts no other, so both must keep using the
    // same constant.
    static const DISPID kUrlId = 1025;
    std::wstring m_url;
    // Starts at 1 for the owner on the stack, so balanced AddRef and Release calls never bring it
    // to zero.
    std::atomic<ULONG> m_refs{1};
};

// How the test container tells the control which page it is on.
enum class Via { Nothing, Services, Moniker };

class CFakeSite final : public IOleClientSite, public IServiceProvider {
public:
    CFakeSite(Via via, const std::string& url) : m_via(via), m_document(Wide(url)) {
        // A failure here leaves m_moniker empty. Tests should check Ready() first, or a site
        // without its moniker would look like a desktop host.
        if (via == Via::Moniker) ::CreateURLMonikerEx(nullptr, Wide(url).c_str(), m_moniker.put(), URL_MK_UNIFORM);
    }
    bool Ready() const { return m_via != Via::Moniker || m_moniker; }

    // IServiceProvider is admitted only for Via::Services. With Via::Nothing the document still
    // holds its URL, but no interface leads to it, so a test can pass a listed URL and show that
    // it has no effect.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
            *ppv = static_cast<IOleClientSite*>(this);
        else if (IsEqualIID(riid, IID_IServiceProvider) && m_via == Via::Services)
            *ppv = static_cast<IServiceProvider*>(this);
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD which, IMoniker** moniker) override {
        *moniker = nullptr;
        // Only the container's moniker stands for the page, so a request for any other kind fails
        // even with Via::Moniker.
        if (m_via != Via::Moniker || which != OLEWHICHMK_CONTAINER) return E_FAIL;
        return m_moniker.copy_to(moniker);
    }
    STDMETHODIMP GetContainer(IOleContainer** container) override {
        *container = nullptr;
        // Closes the container route, so that a result can come only from the route chosen in
        // m_via.
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IServiceProvider: the document, as the browser's site offers it.
    STDMETHODIMP QueryService(REFGUID service, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (!IsEqualGUID(service, SID_SContainerDispatch)) return E_NOINTERFACE;
        // The reference handed out is counted on the document, not on this site.
        return m_document.QueryInterface(riid, ppv);
    }

private:
    Via m_via;
    CFakeDocument m_document;
    ComPtr<IMoniker> m_moniker;
    std::atomic<ULONG> m_refs{1};
};

// A site whose container is the document, as a browser's is: the container answers
// IDispatch with the document's.
class CContainerSite final : public IOleClientSite, public IOleContainer {
public:
    explicit CContainerSite(const std::string& url) : m_document(Wide(url)) {}
    // IDispatch is answered by the document, with its own identity and count, and returns before
    // the AddRef below; counting it here as well would leave the site one reference too high.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
            *ppv = static_cast<IOleClientSite*>(this);
        else if (IsEqualIID(riid, IID_IOleContainer))
            *ppv = static_cast<IOleContainer*>(this);
        else if (IsEqualIID(riid, IID_IDispatch))
            return m_document.QueryInterface(riid, ppv);
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        *moniker = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** container) override {
        *container = static_cast<IOleContainer*>(this);
        // The pointer handed out carries a reference that the caller releases.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
    STDMETHODIMP ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumObjects(DWORD, IEnumUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP LockContainer(BOOL) override { return S_OK; }

private:
    CFakeDocument m_document;
    std::atomic<ULONG> m_refs{1};
};

// The control from a module loaded by path (the site-locked one is not registered; the
// type library registered by the test set-up serves both).
class CControlModule {
public:
    // A failed load is not reported here; it shows as E_FAIL from Create.
    explicit CControlModule(const std::string& path) : m_module(::LoadLibraryA(path.c_str())) {}
    ~CControlModule() {
        // Objects made by Create run code from this module, so they must be released before it is
        // destroyed. Declaring the module ahead of its controls gives that order.
        if (m_module) ::FreeLibrary(m_module);
    }
    // Takes the steps COM takes for an in-process server, but without the registry: the module's
    // exported entry point gives the class factory, which makes the object.
    HRESULT Create(IOleObject** object) const {
        *object = nullptr;
        using GetClassObject = HRESULT(__stdcall*)(REFCLSID, REFIID, void**);
        auto get = reinterpret_cast<GetClassObject>(
            reinterpret_cast<void*>(m_module ? ::GetProcAddress(m_module, "DllGetClassObject") : nullptr));
        if (!get) return E_FAIL;
        ComPtr<IClassFactory> factory;
        HRESULT hr = get(CLSID_Zelkor, IID_IClassFactory, factory.put_void());
        if (FAILED(hr)) return hr;
        return factory->CreateInstance(nullptr, IID_IOleObject, reinterpret_cast<void**>(object));
    }

private:
    HMODULE m_module;
};

struct SafetyAnswer {
    DWORD scripting;      // supported options for IDispatch
    DWORD initialising;   // supported options for IPersistPropertyBag
    HRESULT setScripting;
    HRESULT setInitialising;
};

inline SafetyAnswer AskSafety(const ComPtr<IOleObject>& control) {
    // These start values match neither a grant nor a refusal (0 and E_FAIL), so a control that
    // lacks IObjectSafety cannot pass for one that refused.
    SafetyAnswer answer = {0xFFFFFFFF, 0xFFFFFFFF, E_UNEXPECTED, E_UNEXPECTED};
    ComPtr<IObjectSafety> safety;
    if (FAILED(control.query(IID_IObjectSafety, safety))) return answer;
    DWORD enabled = 0;
    safety->GetInterfaceSafetyOptions(IID_IDispatch, &answer.scripting, &enabled);
    safety->GetInterfaceSafetyOptions(IID_IPersistPropertyBag, &answer.initialising, &enabled);
    // The option is both mask and value: the call asks to switch on this one option and leaves the
    // others alone.
    answer.setScripting = safety->SetInterfaceSafetyOptions(IID_IDispatch, kCaller, kCaller);
    answer.setInitialising = safety->SetInterfaceSafetyOptions(IID_IPersistPropertyBag, kData, kData);
    return answer;
}

// Calls a member of _DZelkor by DISPID with long arguments (declaration order).
inline VARIANT CallControl(const ComPtr<IOleObject>& control, DISPID id, std::initializer_list<long> args) {
    VARIANT result;
    ::VariantInit(&result);
    ComPtr<IDispatch> dispatch;
    // The result is still VT_EMPTY here, which RegisterCallback reads as not registered.
    if (FAILED(control.query(IID_IDispatch, dispatch))) return result;
    // Room for four arguments, the most a caller may pass.
    VARIANT params[4];
    UINT count = 0;
    // DISPPARAMS takes the last argument first, so the list is walked backwards: {0, 2} becomes
    // params[0] = 2 and params[1] = 0.
    for (auto it = args.end(); it != args.begin();) {
        --it;
        V_VT(&params[count]) = VT_I4;
        V_I4(&params[count]) = *it;
        ++count;
    }
    DISPPARAMS dp = {params, nullptr, count, 0};
    dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, &result, nullptr, nullptr);
    return result;
}

// True only for a VT_BOOL holding VARIANT_TRUE. A refusal and a call that gave no result both come
// back as false.
inline bool RegisterCallback(const ComPtr<IOleObject>& control, long function, long param) {
    const VARIANT result = CallControl(control, DISPID_ZELKOR_REGISTERMSGCB, {function, param});
    return V_VT(&result) == VT_BOOL && V_BOOL(&result) == VARIANT_TRUE;
}

}  // namespace sitelock_test
