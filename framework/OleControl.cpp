// COleControl: the object, IOleObject, IOleControl and the control's window.
#include "framework/OleControl.h"

#include "framework/Guard.h"
#include "framework/Instance.h"
#include "framework/Trace.h"

#include <new>

namespace {

// CreateControlWindow and UnregisterWindowClass must use the same name, together with the same
// module instance.
const char kWindowClass[] = "ZkOleControlWindow";
const int kDefaultWidth = 480;  // pixels, until the container sets an extent
const int kDefaultHeight = 320;

int PixelsPerInch(bool horizontal) {
    HDC screen = ::GetDC(nullptr);
    const int ppi = ::GetDeviceCaps(screen, horizontal ? LOGPIXELSX : LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // The fallback keeps the divisor in SetExtentPixels positive even when the device reports
    // nothing useful.
    return ppi > 0 ? ppi : 96;
}

}  // namespace

// m_info is kept by reference, so info must outlive the control. The high bit in m_clrBack marks
// an OLE_COLOR as a system colour index, so the default follows the user's window colour. Both
// connection points get this as owner and count their references on the control.
COleControl::COleControl(const OleControlClass& info)
    : m_info(info),
      m_clrBack(0x80000000 | COLOR_WINDOW),
      m_events(this, *info.eventIid, true),
      m_propertyNotify(this, IID_IPropertyNotifySink, false) {
    // At 96 pixels per inch, 480 by 320 pixels becomes 12700 by 8467 HIMETRIC units.
    SetExtentPixels(kDefaultWidth, kDefaultHeight);
}

COleControl::~COleControl() = default;

STDMETHODIMP COleControl::QueryInterface(REFIID riid, void** ppv) {
    // IOleWindow and IPersist are each inherited along several paths, so their entries name one
    // base to make the cast unambiguous.
    static const ComInterfaceEntry table[] = {
        ComEntry<COleControl, IOleObject>(IID_IOleObject),
        ComEntry<COleControl, IOleInPlaceObject>(IID_IOleInPlaceObject),
        ComEntry<COleControl, IOleInPlaceObject>(IID_IOleWindow),
        ComEntry<COleControl, IOleInPlaceActiveObject>(IID_IOleInPlaceActiveObject),
        ComEntry<COleControl, IOleControl>(IID_IOleControl),
        ComEntry<COleControl, IViewObject2>(IID_IViewObject),
        ComEntry<COleControl, IViewObject2>(IID_IViewObject2),
        ComEntry<COleControl, IPersistStreamInit>(IID_IPersistStreamInit),
        ComEntry<COleControl, IPersistStreamInit>(IID_IPersist),
        ComEntry<COleControl, IPersistPropertyBag>(IID_IPersistPropertyBag),
        ComEntry<COleControl, IPersistStorage>(IID_IPersistStorage),
        ComEntry<COleControl, IQuickActivate>(IID_IQuickActivate),
        ComEntry<COleControl, IConnectionPointContainer>(IID_IConnectionPointContainer),
        ComEntry<COleControl, IProvideClassInfo2>(IID_IProvideClassInfo),
        ComEntry<COleControl, IProvideClassInfo2>(IID_IProvideClassInfo2),
        ComEntry<COleControl, ISpecifyPropertyPages>(IID_ISpecifyPropertyPages),
        ComEntry<COleControl, IDispatch>(IID_IDispatch),
    };
    // The dispinterface IID differs between controls and is known only from m_info, so it cannot
    // sit in the static table. Its members are reached through the same IDispatch.
    if (ppv && IsEqualIID(riid, *m_info.dispatchIid)) {
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    return ComQueryFromTable(this, table, riid, ppv);
}

STDMETHODIMP_(ULONG) COleControl::AddRef() { return m_ref.Increment(); }

// At zero the count is raised again before teardown. Window messages and callbacks during teardown
// take and drop references of their own, and without the extra one they would bring the count to
// zero a second time and delete the object twice.
STDMETHODIMP_(ULONG) COleControl::Release() {
    const ULONG left = m_ref.Decrement();
    if (left == 0) {
        // Tear down while the derived object is still whole, so its window handlers run.
        m_ref.Increment();
        // Deactivation comes first, while the site and the window still exist; the site and the
        // sinks are let go after it.
        InPlaceDeactivate();
        DestroyControlWindow();
        m_events.DisconnectAll();
        m_propertyNotify.DisconnectAll();
        m_site.reset();
        m_adviseHolder.reset();
        m_viewSink.reset();
        delete this;
    }
    // left is a local, so it can still be returned after the delete.
    return left;
}

// ---- IOleObject -----------------------------------------------------------------------

STDMETHODIMP COleControl::SetClientSite(IOleClientSite* site) {
    if (TraceOn()) Trace("ole", "SetClientSite(%p)", static_cast<void*>(site));
    if (!site) {
        // The container is letting go: nothing may keep its site alive.
        InPlaceDeactivate();
    }
    m_site = ComPtr<IOleClientSite>(site);
    return S_OK;
}

STDMETHODIMP COleControl::GetClientSite(IOleClientSite** site) { return m_site.copy_to(site); }

STDMETHODIMP COleControl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

STDMETHODIMP COleControl::Close(DWORD) {
    if (TraceOn()) Trace("ole", "Close()");
    return InPlaceDeactivate();
}

STDMETHODIMP COleControl::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }

STDMETHODIMP COleControl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (!moniker) return E_POINTER;
    *moniker = nullptr;
    // The control keeps no moniker of its own, so without a site there is nobody to ask.
    if (!m_site) return E_UNEXPECTED;
    return m_site->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_OBJFULL, moniker);
}

STDMETHODIMP COleControl::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }

STDMETHODIMP COleControl::GetClipboardData(DWORD, IDataObject** data) {
    if (data) *data = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent,
                                 LPCRECT pos) {
    const HRESULT hr = DoVerbGuarded(verb, site, parent, pos);
    if (TraceOn()) Trace("ole", "DoVerb(%ld) -> 0x%08lX", static_cast<long>(verb), static_cast<unsigned long>(hr));
    return hr;
}

HRESULT COleControl::DoVerbGuarded(LONG verb, IOleClientSite* site, HWND parent, LPCRECT pos) {
    return GuardCom([&]() -> HRESULT {
        if (site && !m_site) m_site = ComPtr<IOleClientSite>(site);
        switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
        case OLEIVERB_UIACTIVATE:
            return InPlaceActivate(verb, pos);
        case OLEIVERB_HIDE:
            UIDeactivate();
            if (GetSafeHwnd()) ::ShowWindow(GetSafeHwnd(), SW_HIDE);
            return S_OK;
        case OLEIVERB_OPEN:
        case OLEIVERB_DISCARDUNDOSTATE:
            return S_OK;
        case OLEIVERB_PROPERTIES:
            return ShowPropertyPages(parent);
        default:
            if (verb > 0) {
                // Unknown positive verbs act as the primary verb.
                HRESULT hr = InPlaceActivate(OLEIVERB_PRIMARY, pos);
                return FAILED(hr) ? hr : OLEOBJ_S_INVALIDVERB;
            }
            return E_NOTIMPL;
        }
    });
}

STDMETHODIMP COleControl::EnumVerbs(IEnumOLEVERB** verbs) {
    if (!verbs) return E_POINTER;
    // The verbs are read from the class's registry entries, not from a list in code.
    return ::OleRegEnumVerbs(*m_info.clsid, verbs);
}

STDMETHODIMP COleControl::Update() { return S_OK; }

STDMETHODIMP COleControl::IsUpToDate() { return S_OK; }

STDMETHODIMP COleControl::GetUserClassID(CLSID* clsid) { return GetClassID(clsid); }

STDMETHODIMP COleControl::GetUserType(DWORD form, LPOLESTR* type) {
    if (!type) return E_POINTER;
    *type = nullptr;
    wchar_t text[256] = {};
    // The string resource comes first and the registry is the fallback. The buffer takes at most
    // 255 characters plus the terminator; longer text is cut.
    if (::LoadStringW(ModuleInstance(), m_info.userTypeNameId, text, 256) <= 0)
        return ::OleRegGetUserType(*m_info.clsid, form, type);
    // Counts the terminator too: 5 characters need 12 bytes. The memory comes from the COM task
    // allocator because the caller frees it with CoTaskMemFree.
    const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    *type = static_cast<LPOLESTR>(::CoTaskMemAlloc(bytes));
    if (!*type) return E_OUTOFMEMORY;
    memcpy(*type, text, bytes);
    return S_OK;
}

STDMETHODIMP COleControl::SetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    if (size->cx < 0 || size->cy < 0) return E_INVALIDARG;
    // The comparison must come before the assignment. Setting the same size again leaves the
    // control clean, so the container is not asked to save for nothing.
    if (size->cx != m_sizeExtent.cx || size->cy != m_sizeExtent.cy) m_bDirty = true;
    m_sizeExtent = *size;
    return S_OK;
}

STDMETHODIMP COleControl::GetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    *size = m_sizeExtent;
    return S_OK;
}

STDMETHODIMP COleControl::Advise(IAdviseSink* sink, DWORD* connection) {
    if (!connection) return E_POINTER;
    *connection = 0;
    // The holder is created on the first Advise; until then Unadvise has no connection to find.
    if (!m_adviseHolder) {
        HRESULT hr = ::CreateOleAdviseHolder(m_adviseHolder.put());
        if (FAILED(hr)) return hr;
    }
    return m_adviseHolder->Advise(sink, connection);
}

STDMETHODIMP COleControl::Unadvise(DWORD connection) {
    if (!m_adviseHolder) return OLE_E_NOCONNECTION;
    return m_adviseHolder->Unadvise(connection);
}

STDMETHODIMP COleControl::EnumAdvise(IEnumSTATDATA** advise) {
    if (!advise) return E_POINTER;
    *advise = nullptr;
    if (!m_adviseHolder) return S_OK;
    return m_adviseHolder->EnumAdvise(advise);
}

STDMETHODIMP COleControl::GetMiscStatus(DWORD aspect, DWORD* status) {
    if (!status) return E_POINTER;
    *status = m_info.miscStatus;
    return S_OK;
}

STDMETHODIMP COleControl::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// ---- IOleControl ----------------------------------------------------------------------

STDMETHODIMP COleControl::GetControlInfo(CONTROLINFO* info) {
    if (!info) return E_POINTER;
    // No mnemonics.
    info->cb = sizeof(CONTROLINFO);
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

STDMETHODIMP COleControl::OnMnemonic(MSG*) { return S_OK; }

STDMETHODIMP COleControl::OnAmbientPropertyChange(DISPID) { return S_OK; }

// Freezes nest: after two freezes and one unfreeze the count is 1 and events are still held off. A
// surplus unfreeze is ignored, so the count does not go below zero.
STDMETHODIMP COleControl::FreezeEvents(BOOL freeze) {
    if (freeze)
        ++m_nFreezeEvents;
    else if (m_nFreezeEvents > 0)
        --m_nFreezeEvents;
    return S_OK;
}

// ---- the control's window -------------------------------------------------------------

bool COleControl::CreateControlWindow(HWND parent, const RECT& pos) {
    HINSTANCE instance = ModuleInstance();
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    // The class is registered on first use and shared by later controls of this module. It has no
    // background brush, since WM_ERASEBKGND fills with the control's own colour.
    if (!::GetClassInfoExA(instance, kWindowClass, &wc)) {
        wc.cbSize = sizeof(wc);
        // With this style the second press of a double click arrives as WM_LBUTTONDBLCLK, which
        // does not set m_bClickDown in the base WindowProc.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kWindowClass;
        // Another thread may register the class between the lookup and this call; an existing
        // class is as good as a new one.
        if (!::RegisterClassExA(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    }
    // The window object is made once and reused when the control is activated again;
    // DestroyControlWindow destroys just the system window.
    if (!m_window) m_window.reset(new (std::nothrow) CControlWindow(*this));
    if (!m_window) return false;
    return m_window->CreateEx(0, kWindowClass, "", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, pos, parent, 0);
}

// Windows refuses to unregister a class that still has windows, so the controls' windows must be
// gone first.
void COleControl::UnregisterWindowClass() { ::UnregisterClassA(kWindowClass, ModuleInstance()); }

void COleControl::DestroyControlWindow() {
    if (m_window) m_window->DestroyWindow();
}

LRESULT COleControl::CControlWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Keeps the control alive while its handler runs; the last reference may go here, and
    // this window object is then deleted once the message is done.
    ComPtr<COleControl> alive(&m_control);
    return m_control.WindowProc(msg, wParam, lParam);
}

LRESULT COleControl::DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcA(GetSafeHwnd(), msg, wParam, lParam);
}

LRESULT COleControl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint also validates the update region; without it Windows would keep sending
        // WM_PAINT.
        HDC dc = ::BeginPaint(GetSafeHwnd(), &ps);
        RECT client;
        ::GetClientRect(GetSafeHwnd(), &client);
        // OnDraw gets the whole client area as bounds and the part that needs repainting as the
        // invalid rectangle.
        OnDraw(dc, client, ps.rcPaint);
        ::EndPaint(GetSafeHwnd(), &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        RECT client;
        ::GetClientRect(GetSafeHwnd(), &client);
        HBRUSH brush = ::CreateSolidBrush(TranslateBackColor());
        ::FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        ::DeleteObject(brush);
        // Nonzero tells Windows that the background is done.
        return 1;
    }
    case WM_SIZE:
        // The extent follows the window: 240 by 160 pixels at 96 per inch gives 6350 by 4233.
        // Unlike SetExtent, this does not set m_bDirty.
        SetExtentPixels(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_MOUSEACTIVATE:
        // A press on a control that is not yet UI active activates it first. MA_ACTIVATE then lets
        // the same press through, so it still counts towards a click.
        if (!m_bUIActive) InPlaceActivate(OLEIVERB_UIACTIVATE, nullptr);
        return MA_ACTIVATE;
    case WM_LBUTTONDOWN:
        m_bClickDown = true;
        return 0;
    case WM_LBUTTONUP: {
        // A click needs both press and release in this window. The flag is cleared before the
        // event fires because a handler may run a message loop and bring further mouse messages
        // here.
        const bool clicked = m_bClickDown;
        m_bClickDown = false;
        if (clicked) FireEvent(DISPID_CLICK, nullptr, 0);
        return 0;
    }
    default:
        return DefaultProc(msg, wParam, lParam);
    }
}

// HIMETRIC units are hundredths of a millimetre, 2540 to the inch. MulDiv multiplies in 64 bits
// and rounds to the nearest unit; each axis uses its own resolution.
void COleControl::SetExtentPixels(int cx, int cy) {
    m_sizeExtent.cx = ::MulDiv(cx, 2540, PixelsPerInch(true));
    m_sizeExtent.cy = ::MulDiv(cy, 2540, PixelsPerInch(false));
}
