/*
 * Loads atl.dll at run time and brings a control up by one of two routes: AtlAxWin creates it from
 * the window text, or CoCreateInstance creates it alone and AttachToHost gives it a window later.
 * On both routes CreateHost then builds the sink and tries to connect it to the control's default
 * source interface. CreateHost has to come first, because it loads the module that AtlFunction
 * searches and sets g_control for AttachToHost.
 */
#include "host/HostEmbedding.h"

#include "framework/Handles.h"
#include "host/HostGlobals.h"
#include "host/HostText.h"

#include <utility>

namespace {

using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);
using AtlAxAttachControlFn = HRESULT(WINAPI*)(IUnknown*, HWND, IUnknown**);

CModuleHandle g_atl;

template <class Fn>
Fn AtlFunction(const char* name) {
    // A missing export comes back as null, so callers test the pointer before they call it.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(g_atl.get(), name)));
}

HRESULT LoadAtl() {
    g_atl.reset(::LoadLibraryA("atl.dll"));
    if (!g_atl) return HRESULT_FROM_WIN32(::GetLastError());
    auto init = AtlFunction<AtlAxWinInitFn>("AtlAxWinInit");
    // AtlAxWinInit registers the AtlAxWin window class; without it CreateHostWindow would find no
    // such class.
    return init && init() ? S_OK : E_NOINTERFACE;
}

HWND CreateHostWindow(const wchar_t* text) {
    return ::CreateWindowExW(0, L"AtlAxWin", text, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 640, 480,
                             nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
}

// The default source interface of the control and its type information (for the names),
// from the control's class information; IID_NULL and null when it has none.
void FindEventInterface(const ComPtr<IUnknown>& control, IID* eventIid, ComPtr<ITypeInfo>& eventInfo) {
    ComPtr<IProvideClassInfo2> classInfo;
    if (FAILED(control.query(IID_IProvideClassInfo2, classInfo))) return;
    classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, eventIid);
    ComPtr<ITypeInfo> coclass;
    if (FAILED(classInfo->GetClassInfo(coclass.put()))) return;
    TYPEATTR* attr = nullptr;
    coclass->GetTypeAttr(&attr);
    for (UINT i = 0; attr && i < attr->cImplTypes; ++i) {
        INT flags = 0;
        HREFTYPE ref = 0;
        coclass->GetImplTypeFlags(i, &flags);
        // A coclass lists incoming and outgoing interfaces alike. The default incoming one has
        // FDEFAULT without FSOURCE, so both flags are needed to pick the event interface.
        if ((flags & IMPLTYPEFLAG_FSOURCE) && (flags & IMPLTYPEFLAG_FDEFAULT) &&
            SUCCEEDED(coclass->GetRefTypeOfImplType(i, &ref)))
            coclass->GetRefTypeInfo(ref, eventInfo.put());
    }
    if (attr) coclass->ReleaseTypeAttr(attr);
}

// Connects the sink to the control's connection point for the event interface.
void AdviseSink(const ComPtr<IUnknown>& control, const IID& eventIid) {
    ComPtr<IConnectionPointContainer> points;
    if (FAILED(control.query(IID_IConnectionPointContainer, points))) return;
    ComPtr<IConnectionPoint> point;
    if (FAILED(points->FindConnectionPoint(eventIid, point.put()))) return;
    DWORD cookie = 0;
    PrintHResult("advise", point->Advise(g_sink.get(), &cookie));
}

}  // namespace

HRESULT CreateHost(const std::wstring& progId, bool deferred, CEventSink::EventHandler onEvent) {
    HRESULT hr = LoadAtl();
    if (FAILED(hr)) return hr;
    ComPtr<IUnknown> control;
    if (deferred) {
        CLSID clsid;
        hr = ::CLSIDFromProgID(progId.c_str(), &clsid);
        if (SUCCEEDED(hr))
            hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, control.put_void());
        if (FAILED(hr)) return hr;
    } else {
        // The host window creates the control named by its text and activates it in place.
        auto getControl = AtlFunction<AtlAxGetControlFn>("AtlAxGetControl");
        // Looked up before the window exists, so that a missing export returns without leaving a
        // window behind.
        if (!getControl) return E_NOINTERFACE;
        g_window = CreateHostWindow(progId.c_str());
        if (!g_window) return HRESULT_FROM_WIN32(::GetLastError());
        hr = getControl(g_window, control.put());
        if (FAILED(hr)) return hr;
        if (!control) return E_FAIL;
    }
    // This result is what CreateHost returns: a control without IDispatch is a failure, but
    // missing events are not, since nothing below changes hr.
    hr = control.query(IID_IDispatch, g_control);

    IID eventIid = IID_NULL;
    ComPtr<ITypeInfo> eventInfo;
    FindEventInterface(control, &eventIid, eventInfo);
    g_sink.attach(new CEventSink(eventIid, eventInfo.get(), std::move(onEvent)));
    AdviseSink(control, eventIid);
    return hr;
}

HRESULT AttachToHost() {
    auto attach = AtlFunction<AtlAxAttachControlFn>("AtlAxAttachControl");
    // Needs a control and no current window, so a second attach fails with E_UNEXPECTED until
    // DestroyHostWindow has cleared g_window.
    if (!attach || !g_control || g_window) return E_UNEXPECTED;
    g_window = CreateHostWindow(L"");
    if (!g_window) return HRESULT_FROM_WIN32(::GetLastError());
    ComPtr<IUnknown> container;
    return attach(g_control.get(), g_window, container.put());
}

void DestroyHostWindow() {
    if (g_window) ::DestroyWindow(g_window);
    g_window = nullptr;
}

// The window goes first, while g_control and g_sink still hold their objects. main calls this
// before OleUninitialize, so the globals let go of their COM pointers while COM is still
// initialised.
void CloseHost() {
    DestroyHostWindow();
    g_control.reset();
    g_sink.reset();
}
