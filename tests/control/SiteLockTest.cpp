// The control's IObjectSafety and RegisterMsgCB behind a test container's client site that
// reports a given page: through the document its services offer, through its container,
// through a URL moniker, or no page at all (a desktop host). The site-locked module is
// built with the allow-list https://school.edu, https://*.school.edu:8443 and
// http://intranet.example:8080; the product module with its default, empty list.
#include <gtest/gtest.h>

#include <windows.h>
#include <docobj.h>
#include <objsafe.h>
#include <ocidl.h>
#include <servprov.h>
#include <urlmon.h>

#include <atomic>
#include <string>

#include "HostRun.h"
#include "TempFolder.h"
#include "control/ZelkorDispIds.h"
#include "framework/Com.h"
#include "zelkor_h.h"

namespace {

// Puts the control behind fake client sites and checks what it then answers through IObjectSafety
// and whether RegisterMsgCB accepts a callback. CControlModule creates a control straight from a
// module's class factory, SetClientSite hands it a fake site, and AskSafety and RegisterCallback
// question it. The fakes live on the test's stack and their Release frees nothing, so a site must
// be detached before it goes out of scope. CountCallback reports through file-level atomics, whose
// call count the last test clears just before the call it measures.
const DWORD kCaller = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
const DWORD kData = INTERFACESAFE_FOR_UNTRUSTED_DATA;

// Widens byte by byte, which is right for ASCII only. The URLs in these tests keep to it.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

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
    // Announces no type information, so a caller has to find the property by name.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { *count = 0; return S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        // Takes one name per call and ignores case, as Automation names do. The id given out here
        // is the one Invoke accepts.
        if (count != 1 || _wcsicmp(names[0], L"URL") != 0) return DISP_E_UNKNOWNNAME;
        ids[0] = kUrlId;
        return S_OK;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                        UINT*) override {
        // The flag is tested as a bit because callers may combine a property get with
        // DISPATCH_METHOD.
        if (id != kUrlId || !(flags & DISPATCH_PROPERTYGET) || !result) return DISP_E_MEMBERNOTFOUND;
        V_VT(result) = VT_BSTR;
        // A new string for each call: the caller owns the VARIANT and frees it.
        V_BSTR(result) = ::SysAllocString(m_url.c_str());
        return S_OK;
    }

private:
    static const DISPID kUrlId = 1025;
    std::wstring m_url;
    // Starts at one for the test that holds the object. Reaching zero has no effect, here or in
    // the two site classes.
    std::atomic<ULONG> m_refs{1};
};

// How the test container tells the control which page it is on.
enum class Via { Nothing, Services, Moniker };

// One class plays three kinds of host, and m_via decides which route to the page is open. For
// Via::Nothing both routes are closed, although a URL is still passed in and stored in the
// document.
class CFakeSite final : public IOleClientSite, public IServiceProvider {
public:
    CFakeSite(Via via, const std::string& url) : m_via(via), m_document(Wide(url)) {
        // A constructor cannot return the failure of this call, so the moniker stays empty and
        // Ready reports it.
        if (via == Via::Moniker) ::CreateURLMonikerEx(nullptr, Wide(url).c_str(), m_moniker.put(), URL_MK_UNIFORM);
    }
    bool Ready() const { return m_via != Via::Moniker || m_moniker; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        // IServiceProvider is offered for Via::Services alone. Otherwise the control could reach
        // the document even in the cases meant to test the moniker or a host without a page.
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
        // Only the container's moniker names the page. A request for the object's own or its
        // relative moniker fails even when the site has a URL.
        if (m_via != Via::Moniker || which != OLEWHICHMK_CONTAINER) return E_FAIL;
        return m_moniker.copy_to(moniker);
    }
    STDMETHODIMP GetContainer(IOleContainer** container) override {
        *container = nullptr;
        // This class never has a container, so a page found through it came by service or by
        // moniker. CContainerSite covers the container route.
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IServiceProvider: the document, as the browser's site offers it.
    STDMETHODIMP QueryService(REFGUID service, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        // The document is offered under this one service id. The requested interface is then left
        // to the document, which knows IUnknown and IDispatch.
        if (!IsEqualGUID(service, SID_SContainerDispatch)) return E_NOINTERFACE;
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
    // This site has no service provider and no moniker, so its container is the only way to the
    // page.
    explicit CContainerSite(const std::string& url) : m_document(Wide(url)) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        // The IDispatch branch returns at once because the document has already counted that
        // reference itself. Falling through to the AddRef below would count it a second time, on
        // the site.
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
        // The returned pointer is a new reference that the caller must release, so it is counted
        // here.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
    STDMETHODIMP ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumObjects(DWORD, IEnumUnknown**) override { return E_NOTIMPL; }
    // Nothing needs to be held: the test's stack decides how long the container lives.
    STDMETHODIMP LockContainer(BOOL) override { return S_OK; }

private:
    CFakeDocument m_document;
    std::atomic<ULONG> m_refs{1};
};

// The control from a module loaded by path (the site-locked one is not registered; the
// type library registered by the test set-up serves both).
class CControlModule {
public:
    // A failed load leaves a null handle, which Create turns into E_FAIL and the destructor skips.
    explicit CControlModule(const std::string& path) : m_module(::LoadLibraryA(path.c_str())) {}
    // Unloading the module unmaps the code of its objects, so every control must be released
    // first. The tests declare the module before the controls, which makes the controls go first
    // even when an ASSERT leaves early.
    ~CControlModule() {
        if (m_module) ::FreeLibrary(m_module);
    }
    HRESULT Create(IOleObject** object) const {
        *object = nullptr;
        using GetClassObject = HRESULT(__stdcall*)(REFCLSID, REFIID, void**);
        auto get = reinterpret_cast<GetClassObject>(
            reinterpret_cast<void*>(m_module ? ::GetProcAddress(m_module, "DllGetClassObject") : nullptr));
        // Covers both a module that did not load and one without the export.
        if (!get) return E_FAIL;
        ComPtr<IClassFactory> factory;
        // Asking the module's own export bypasses the registry, so the control comes from the file
        // that was loaded and not from the registered one.
        HRESULT hr = get(CLSID_Zelkor, IID_IClassFactory, factory.put_void());
        if (FAILED(hr)) return hr;
        return factory->CreateInstance(nullptr, IID_IOleObject, reinterpret_cast<void**>(object));
    }

private:
    HMODULE m_module;
};

// Holds the raw answers for two interfaces, one used for scripting and one for initialisation, so
// each test can compare them with its own expectations.
struct SafetyAnswer {
    DWORD scripting;      // supported options for IDispatch
    DWORD initialising;   // supported options for IPersistPropertyBag
    HRESULT setScripting;
    HRESULT setInitialising;
};

SafetyAnswer AskSafety(const ComPtr<IOleObject>& control) {
    // No test expects these starting values: a valid answer is 0, kCaller or kData for the
    // options, and S_OK or E_FAIL for the results. A control without IObjectSafety therefore fails
    // the comparisons.
    SafetyAnswer answer = {0xFFFFFFFF, 0xFFFFFFFF, E_UNEXPECTED, E_UNEXPECTED};
    ComPtr<IObjectSafety> safety;
    if (FAILED(control.query(IID_IObjectSafety, safety))) return answer;
    DWORD enabled = 0;
    // The enabled options are a required output, but only the supported ones are kept.
    safety->GetInterfaceSafetyOptions(IID_IDispatch, &answer.scripting, &enabled);
    safety->GetInterfaceSafetyOptions(IID_IPersistPropertyBag, &answer.initialising, &enabled);
    // Mask and value are the same bit, which asks for that option to be switched on. A mask with
    // the value 0 would ask for it to be off.
    answer.setScripting = safety->SetInterfaceSafetyOptions(IID_IDispatch, kCaller, kCaller);
    answer.setInitialising = safety->SetInterfaceSafetyOptions(IID_IPersistPropertyBag, kData, kData);
    return answer;
}

// Calls a member of _DZelkor by DISPID with long arguments (declaration order).
VARIANT CallControl(const ComPtr<IOleObject>& control, DISPID id, std::initializer_list<long> args) {
    VARIANT result;
    ::VariantInit(&result);
    ComPtr<IDispatch> dispatch;
    // The result is still VT_EMPTY here, which RegisterCallback reads as a refusal.
    if (FAILED(control.query(IID_IDispatch, dispatch))) return result;
    // Room for four arguments. The loop below does not check this, so a longer list would write
    // past the array.
    VARIANT params[4];
    UINT count = 0;
    // DISPPARAMS holds the arguments last to first, so the list is walked backwards: {0, 2}
    // becomes params[0] = 2 and params[1] = 0.
    for (auto it = args.end(); it != args.begin();) {
        --it;
        V_VT(&params[count]) = VT_I4;
        V_I4(&params[count]) = *it;
        ++count;
    }
    DISPPARAMS dp = {params, nullptr, count, 0};
    // The HRESULT is dropped, so callers see only what the member put into result.
    dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, &result, nullptr, nullptr);
    return result;
}

bool RegisterCallback(const ComPtr<IOleObject>& control, long function, long param) {
    const VARIANT result = CallControl(control, DISPID_ZELKOR_REGISTERMSGCB, {function, param});
    // The type is checked before the value, since V_BOOL means nothing in a VARIANT of another
    // type.
    return V_VT(&result) == VT_BOOL && V_BOOL(&result) == VARIANT_TRUE;
}

// Written by CountCallback and read by the last test, because a plain function pointer has no
// object in which to keep them.
std::atomic<int> g_calls{0};
std::atomic<long> g_lastType{0}, g_lastValue{0};
void __stdcall CountCallback(long type, long value, long) {
    ++g_calls;
    g_lastType = type;
    g_lastValue = value;
}

// RegisterMsgCB takes the function as a long, so the address is passed as a number. It arrives
// whole where pointers are 32 bits wide.
long CallbackAddress() { return static_cast<long>(reinterpret_cast<INT_PTR>(&CountCallback)); }

class SiteLock : public ::testing::Test {
protected:
    // Each test enters and leaves OLE by itself. S_OK is required, and a thread that had already
    // initialised COM would give S_FALSE. The locals of a test are destroyed before TearDown runs,
    // so controls are gone before OLE is.
    void SetUp() override { ASSERT_EQ(::OleInitialize(nullptr), S_OK); }
    void TearDown() override { ::OleUninitialize(); }
};

}  // namespace

TEST_F(SiteLock, PagesOfTheListedSitesAloneMayScriptAndInitialise) {
    const struct {
        const char* url;
        bool safe;
    } cases[] = {
        {"https://school.edu/upload.html", true},
        {"https://school.edu:443/upload.html", true},        // the default port, written out
        {"HTTPS://SCHOOL.EDU/UPLOAD.HTML", true},            // the same host in upper case
        {"https://a.school.edu:8443/", true},
        {"https://x.y.school.edu:8443/courses?id=1", true},
        {"http://intranet.example:8080/upload.html", true},
        {"https://school.edu:8443/", false},                 // *.school.edu leaves school.edu out
        {"https://a.school.edu/", false},                     // subdomains only on port 8443
        {"http://school.edu/upload.html", false},             // http where only https is listed
        {"https://school.edu:444/", false},                   // another port
        {"http://intranet.example/", false},
        {"https://school.edu.evil.com/", false},
        {"https://evilschool.edu/", false},
        {"https://evilschool.edu:8443/", false},
        {"https://school.edu@evil.com/", false},
        {"https://evil.com/?school.edu", false},
        {"https://evil.com/#https://school.edu/", false},
        {"https://school.edu./", false},                      // a trailing dot is another name
        {"file:///C:/school.edu/upload.html", false},
        {"https://[school.edu/", false},                      // malformed
        {"not a url", false},
        {"", false},
    };
    CControlModule module(EnvPath("ZELKOR_SITELOCK_OCX"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // A new control for each URL, so no answer can be left over from the page before.
        ComPtr<IOleObject> control;
        ASSERT_EQ(module.Create(control.put()), S_OK);
        CFakeSite site(Via::Services, c.url);
        ASSERT_EQ(control->SetClientSite(&site), S_OK);
        const SafetyAnswer answer = AskSafety(control);
        // A page off the list is told that no option is supported at all, and setting one then
        // fails with E_FAIL.
        EXPECT_EQ(answer.scripting, c.safe ? kCaller : 0u);
        EXPECT_EQ(answer.initialising, c.safe ? kData : 0u);
        EXPECT_EQ(answer.setScripting, c.safe ? S_OK : E_FAIL);
        EXPECT_EQ(answer.setInitialising, c.safe ? S_OK : E_FAIL);
        // Whatever the list says, a page registers no callback.
        EXPECT_FALSE(RegisterCallback(control, CallbackAddress(), 7));
        // The site was declared after the control and would be destroyed before it. Detaching it
        // and releasing the control here keeps the control from calling a site that is gone.
        control->SetClientSite(nullptr);
        control.reset();
    }
}

TEST_F(SiteLock, ThePageIsFoundThroughItsContainerOrItsUrlMonikerToo) {
    CControlModule module(EnvPath("ZELKOR_SITELOCK_OCX"));
    const struct {
        const char* url;
        bool viaMoniker;
        bool safe;
    } cases[] = {
        {"https://school.edu/upload.html", false, true},
        {"https://evil.com/upload.html", false, false},
        {"https://school.edu/upload.html", true, true},
        {"https://school.edu.evil.com/upload.html", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + (c.viaMoniker ? " (moniker)" : " (container)"));
        ComPtr<IOleObject> control;
        ASSERT_EQ(module.Create(control.put()), S_OK);
        CFakeSite monikerSite(Via::Moniker, c.url);
        CContainerSite containerSite(c.url);
        // Both sites are built for every row but only the chosen one is handed over. The cast
        // gives the two branches a common type.
        IOleClientSite* site = c.viaMoniker ? static_cast<IOleClientSite*>(&monikerSite) : &containerSite;
        // Without this check, a moniker that could not be created would look like a page that was
        // refused.
        ASSERT_TRUE(monikerSite.Ready());
        ASSERT_EQ(control->SetClientSite(site), S_OK);
        const SafetyAnswer answer = AskSafety(control);
        EXPECT_EQ(answer.scripting, c.safe ? kCaller : 0u);
        EXPECT_EQ(answer.setScripting, c.safe ? S_OK : E_FAIL);
        EXPECT_FALSE(RegisterCallback(control, CallbackAddress(), 7));
        control->SetClientSite(nullptr);
        control.reset();
    }
}

TEST_F(SiteLock, WithoutAPageNothingIsSafeAndTheCallbackRegisters) {
    CControlModule module(EnvPath("ZELKOR_SITELOCK_OCX"));
    ComPtr<IOleObject> control;
    ASSERT_EQ(module.Create(control.put()), S_OK);
    // Asked before any site has been set: scripting is refused, yet the callback registers. Both
    // follow from there being no page.
    const SafetyAnswer noSite = AskSafety(control);
    EXPECT_EQ(noSite.scripting, 0u);
    EXPECT_EQ(noSite.setScripting, E_FAIL);
    EXPECT_TRUE(RegisterCallback(control, CallbackAddress(), 7));
    // The URL is one the list allows, but Via::Nothing keeps it from the control. The refusal
    // below therefore comes from the missing page and not from the address.
    CFakeSite desktop(Via::Nothing, "https://school.edu/");
    ASSERT_EQ(control->SetClientSite(&desktop), S_OK);
    const SafetyAnswer desktopAnswer = AskSafety(control);
    EXPECT_EQ(desktopAnswer.scripting, 0u);
    EXPECT_EQ(desktopAnswer.initialising, 0u);
    EXPECT_EQ(desktopAnswer.setScripting, E_FAIL);
    EXPECT_TRUE(RegisterCallback(control, CallbackAddress(), 7));
    // Asking for nothing is always granted; an interface pages do not get is unknown.
    ComPtr<IObjectSafety> safety;
    ASSERT_EQ(control.query(IID_IObjectSafety, safety), S_OK);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, kCaller, 0), S_OK);
    DWORD supported = 0, enabled = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IOleObject, &supported, &enabled), E_NOINTERFACE);
    // This pointer is a reference to the control of its own. It has to go first for the reset
    // below to drop the last reference the test holds.
    safety.reset();
    control->SetClientSite(nullptr);
    control.reset();
}

TEST_F(SiteLock, TheProductModuleWithItsEmptyListIsNeverSafe) {
    CControlModule module(EnvPath("ZELKOR_OCX"));
    // The first URL is safe for the site-locked module, so its refusal here comes from the list
    // built into the module.
    for (const char* url : {"https://school.edu/upload.html", "http://localhost/", "file:///C:/upload.html"}) {
        SCOPED_TRACE(url);
        ComPtr<IOleObject> control;
        ASSERT_EQ(module.Create(control.put()), S_OK);
        CFakeSite site(Via::Services, url);
        ASSERT_EQ(control->SetClientSite(&site), S_OK);
        const SafetyAnswer answer = AskSafety(control);
        EXPECT_EQ(answer.scripting, 0u);
        EXPECT_EQ(answer.initialising, 0u);
        EXPECT_EQ(answer.setScripting, E_FAIL);
        // A page that is not listed still counts as a page, so the callback is refused here too,
        // unlike on the desktop.
        EXPECT_FALSE(RegisterCallback(control, CallbackAddress(), 7));
        control->SetClientSite(nullptr);
        control.reset();
    }
}

// A refused registration stores nothing: once the control moves from the page into a
// desktop host window (atl.dll's), a type change calls no callback; registered there, the
// same change calls it.
TEST_F(SiteLock, ARefusedRegistrationStoresNothing) {
    // atl.dll registers its host window class once a process (this test's own executable).
    HMODULE atl = ::LoadLibraryA("atl.dll");
    ASSERT_NE(atl, nullptr);
    using InitFn = BOOL(WINAPI*)();
    using AttachFn = HRESULT(WINAPI*)(IUnknown*, HWND, IUnknown**);
    auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(::GetProcAddress(atl, "AtlAxWinInit")));
    auto attach = reinterpret_cast<AttachFn>(reinterpret_cast<void*>(::GetProcAddress(atl, "AtlAxAttachControl")));
    // The init call registers the AtlAxWin window class, without which the window below could not
    // be created. Nothing frees atl.dll afterwards, so the window procedure stays loaded.
    ASSERT_TRUE(init && attach && init());

    CControlModule module(EnvPath("ZELKOR_SITELOCK_OCX"));
    // Both rounds do the same except for the registration on the desktop. The second round shows
    // that the type change does call a callback, which gives the zero of the first round its
    // meaning.
    for (bool registerOnDesktop : {false, true}) {
        SCOPED_TRACE(registerOnDesktop ? "registered on the desktop" : "registered from the page");
        ComPtr<IOleObject> control;
        ASSERT_EQ(module.Create(control.put()), S_OK);
        CFakeSite page(Via::Services, "https://school.edu/upload.html");
        ASSERT_EQ(control->SetClientSite(&page), S_OK);
        EXPECT_FALSE(RegisterCallback(control, CallbackAddress(), 7));
        // The page is detached first, since attaching to the window gives the control a new site.
        control->SetClientSite(nullptr);

        // AtlAxWin takes its window text as the name of a control to create, so the empty text
        // leaves the window free for the existing control.
        HWND window = ::CreateWindowExW(0, L"AtlAxWin", L"", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                        nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ComPtr<IUnknown> container;
        ASSERT_EQ(attach(control.get(), window, container.put()), S_OK);
        if (registerOnDesktop) {
            EXPECT_TRUE(RegisterCallback(control, CallbackAddress(), 7));
        }
        // Cleared right before the measured call, so a callback made while the control was being
        // attached is not counted.
        g_calls = 0;
        CallControl(control, DISPID_ZELKOR_SHOWUPLOADTYPE, {0, 2});  // FALSE, folder: a type change, reported at once
        EXPECT_EQ(g_calls.load(), registerOnDesktop ? 1 : 0);
        if (registerOnDesktop) {
            EXPECT_EQ(g_lastType.load(), 4);
            // The value is the mark passed to ShowUploadType just above.
            EXPECT_EQ(g_lastValue.load(), 2);
        }
        ::DestroyWindow(window);
        container.reset();
        control.reset();
    }
}
