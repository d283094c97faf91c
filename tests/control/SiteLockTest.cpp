// The control's IObjectSafety and RegisterMsgCB behind a test container's client site that
// reports a given page: through the document its services offer, through its container,
// through a URL moniker, or no page at all (a desktop host). The site-locked module is
// built with the allow-list https://school.edu, https://*.school.edu:8443 and
// http://intranet.example:8080; the product module with its default, empty list.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>

#include "HostRun.h"
#include "SiteLockFakes.h"
#include "TempFolder.h"

using namespace sitelock_test;

namespace {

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
