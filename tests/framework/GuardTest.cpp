// Exceptions end at the boundary where Windows calls us: a window procedure gives its
// message's default handling, a COM method E_OUTOFMEMORY or E_UNEXPECTED. And a window
// object deleted from inside one of its own handlers goes only once that handler is done.
#include "AllocationFailure.h"
#include "framework/Com.h"
#include "framework/Dialog.h"
#include "framework/Guard.h"
#include "framework/OleConnectionPoint.h"
#include "framework_test_ids.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

void ThrowBadAlloc() { throw std::bad_alloc(); }
void ThrowRuntimeError() { throw std::runtime_error("broken"); }
void ThrowInt() { throw 7; }

struct GuardCase {
    const char* name;
    void (*body)();
    HRESULT expected;
};

TEST(Guard, ComMethodResultForEachKindOfException) {
    const GuardCase cases[] = {
        {"bad_alloc", &ThrowBadAlloc, E_OUTOFMEMORY},
        {"runtime_error", &ThrowRuntimeError, E_UNEXPECTED},
        {"int", &ThrowInt, E_UNEXPECTED},
    };
    for (const GuardCase& c : cases) {
        EXPECT_EQ(GuardCom([&]() -> HRESULT {
                      c.body();
                      return S_OK;
                  }),
                  c.expected)
            << c.name;
    }
    EXPECT_EQ(GuardCom([]() -> HRESULT { return S_FALSE; }), S_FALSE);
}

// ---- window procedures ----------------------------------------------------------------

const char kCountingClass[] = "ZkGuardTestCounting";
const UINT kAsk = WM_APP + 5;      // the counting class answers 1000 + its call count
int g_defaultCalls = 0;

LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kAsk) return 1000 + ++g_defaultCalls;
    return ::DefWindowProcA(hwnd, msg, wParam, lParam);
}

void RegisterCountingClass() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &CountingProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = kCountingClass;
    ::RegisterClassA(&wc);
}

// Throws from its handler of kAsk, before or after handing the message on.
class ThrowingWindow : public CWnd {
public:
    std::function<void()> throwWhat = &ThrowBadAlloc;
    bool defaultFirst = false;
    bool throwInNcDestroy = false;
    bool postNcDestroyed = false;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == kAsk) {
            if (defaultFirst) Default();
            throwWhat();
        }
        if (msg == WM_NCDESTROY && throwInNcDestroy) ThrowRuntimeError();
        return CWnd::WindowProc(msg, wParam, lParam);
    }
    void PostNcDestroy() override { postNcDestroyed = true; }
};

TEST(Guard, WindowProcedureThatThrowsGivesTheDefaultResultOnce) {
    RegisterCountingClass();
    struct Case {
        const char* name;
        bool defaultFirst;
        void (*body)();
    } cases[] = {
        {"bad_alloc before the default", false, &ThrowBadAlloc},
        {"runtime_error before the default", false, &ThrowRuntimeError},
        {"int after the default", true, &ThrowInt},
    };
    for (const Case& c : cases) {
        ThrowingWindow window;
        window.defaultFirst = c.defaultFirst;
        window.throwWhat = c.body;
        ASSERT_TRUE(window.CreateEx(0, kCountingClass, "w", WS_POPUP, RECT{0, 0, 50, 50}, nullptr, 0)) << c.name;
        g_defaultCalls = 0;
        EXPECT_EQ(window.SendMessage(kAsk), 1001) << c.name;
        EXPECT_EQ(g_defaultCalls, 1) << c.name;
        // The window works on.
        window.throwWhat = [] {};
        EXPECT_EQ(window.SendMessage(kAsk), 1002) << c.name;
    }
}

TEST(Guard, LastMessageThatThrowsStillEndsTheWindowsRouting) {
    ThrowingWindow window;
    window.throwInNcDestroy = true;
    ASSERT_TRUE(window.CreateEx(0, nullptr, "w", WS_POPUP, RECT{0, 0, 50, 50}, nullptr, 0));
    HWND hwnd = window;
    EXPECT_TRUE(window.DestroyWindow());
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(window.m_hWnd, nullptr);
    EXPECT_TRUE(window.postNcDestroyed);
}

class ThrowingDialog : public CDialog {
public:
    ThrowingDialog() : CDialog(IDD_TEST_DIALOG) {}

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_GETTEXTLENGTH) ThrowBadAlloc();
        return CDialog::WindowProc(msg, wParam, lParam);
    }
};

TEST(Guard, DialogHandlerThatThrowsGivesTheDialogsDefault) {
    ThrowingDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_TEST_DIALOG, nullptr));
    ::SetWindowTextA(dialog, "caption");
    EXPECT_EQ(::GetWindowTextLengthA(dialog), 7);  // the dialog manager's own answer
    dialog.DestroyWindow();
}

// ---- COM methods under a real allocation failure ----------------------------------------

class NotifySink final : public IPropertyNotifySink {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IPropertyNotifySink)) return E_NOINTERFACE;
        *ppv = static_cast<IPropertyNotifySink*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP OnChanged(DISPID) override { return S_OK; }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }
    ULONG refs = 1;
};

ULONG CountConnections(COleConnectionPoint& point) {
    ComPtr<IEnumConnections> connections;
    if (FAILED(point.EnumConnections(connections.put()))) return ~0u;
    ULONG count = 0;
    CONNECTDATA data;
    ULONG fetched = 0;
    while (connections->Next(1, &data, &fetched) == S_OK) {
        ComPtr<IUnknown> sink;
        sink.attach(data.pUnk);  // the reference Next handed out
        ++count;
    }
    return count;
}

TEST(Guard, AdviseThatRunsOutOfMemorySaysSoAndKeepsNoSink) {
    NotifySink sink;
    {
        COleConnectionPoint point(nullptr, IID_IPropertyNotifySink, false);
        DWORD cookie = 99;
        FailNextAllocationHere();
        EXPECT_EQ(point.Advise(&sink, &cookie), E_OUTOFMEMORY);
        EXPECT_TRUE(AllocationFailed());
        EXPECT_EQ(cookie, 0u);
        EXPECT_EQ(CountConnections(point), 0u);
        EXPECT_EQ(sink.refs, 1u);  // the reference taken for the sink was given back

        EXPECT_EQ(point.Advise(&sink, &cookie), S_OK);
        EXPECT_EQ(CountConnections(point), 1u);
        FailNextAllocationHere();
        IEnumConnections* connections = nullptr;
        EXPECT_EQ(point.EnumConnections(&connections), E_OUTOFMEMORY);
        EXPECT_EQ(connections, nullptr);
        EXPECT_TRUE(AllocationFailed());
    }
    EXPECT_EQ(sink.refs, 1u);
}

class ThrowingObject final : public IUnknown {
public:
    ThrowingObject() { ThrowRuntimeError(); }
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

TEST(Guard, ClassFactoryWhoseObjectThrowsGivesUnexpected) {
    CClassFactory factory(&ComCreate<ThrowingObject>);
    void* object = &factory;
    EXPECT_EQ(factory.CreateInstance(nullptr, IID_IUnknown, &object), E_UNEXPECTED);
    EXPECT_EQ(object, nullptr);
}

// ---- deleting a window object from inside its own handler -------------------------------

class SelfReportingWindow : public CWnd {
public:
    explicit SelfReportingWindow(bool* deleted) : m_deleted(deleted) {}
    ~SelfReportingWindow() override { *m_deleted = true; }
    std::function<void()> onAsk;
    bool* m_deleted;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == kAsk) {
            onAsk();
            // Still alive here, whatever onAsk did: the object goes once this returns.
            return *m_deleted ? 0 : 55;
        }
        return CWnd::WindowProc(msg, wParam, lParam);
    }
};

TEST(Guard, WindowObjectDeletedInsideItsHandlerGoesAfterIt) {
    bool deleted = false;
    auto* window = new SelfReportingWindow(&deleted);
    ASSERT_TRUE(window->CreateEx(0, nullptr, "w", WS_POPUP, RECT{0, 0, 50, 50}, nullptr, 0));
    HWND hwnd = *window;
    window->onAsk = [&] {
        ::DestroyWindow(hwnd);
        CWnd::DeleteWhenUnused(window);
        EXPECT_FALSE(deleted);
    };
    EXPECT_EQ(::SendMessageA(hwnd, kAsk, 0, 0), 55);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(::IsWindow(hwnd));

    bool alsoDeleted = false;
    CWnd::DeleteWhenUnused(new SelfReportingWindow(&alsoDeleted));  // nothing on the stack: now
    EXPECT_TRUE(alsoDeleted);
}

}  // namespace
