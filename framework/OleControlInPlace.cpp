// COleControl: in-place activation in a child window of the container, and the view.
#include "framework/OleControl.h"

#include "framework/Guard.h"

// Activation in named steps: become in-place active (the site agrees and is told), get the
// container's window and our rectangle, create or show our window, then, for the verbs
// that ask for it, become UI active (the frame and document learn the active object).
HRESULT COleControl::InPlaceActivate(LONG verb, LPCRECT pos) {
    if (!m_site) return E_UNEXPECTED;
    // A control that is already active skips the negotiation with the site but still refreshes its
    // parent, rectangles and window below. A repeated verb can therefore move it or take it on to
    // UI activation.
    if (!m_bInPlaceActive) {
        ComPtr<IOleInPlaceSite> site;
        HRESULT hr = m_site.query(IID_IOleInPlaceSite, site);
        if (FAILED(hr)) return hr;
        // A site refuses with S_FALSE, which SUCCEEDED would accept, so the result is compared
        // with S_OK itself.
        if (site->CanInPlaceActivate() != S_OK) return E_FAIL;
        hr = site->OnInPlaceActivate();
        if (FAILED(hr)) return hr;
        // The site is kept and the flag set once it has accepted OnInPlaceActivate. Failures
        // before this point need no undoing; those after it go through InPlaceDeactivate, so the
        // site gets its matching OnInPlaceDeactivate.
        m_inPlaceSite = std::move(site);
        m_bInPlaceActive = true;
    }

    HWND parent = nullptr;
    HRESULT hr = m_inPlaceSite->GetWindow(&parent);
    if (FAILED(hr) || !parent) {
        InPlaceDeactivate();
        return FAILED(hr) ? hr : E_FAIL;
    }
    RECT posRect = {}, clipRect = {};
    OLEINPLACEFRAMEINFO frameInfo = {};
    frameInfo.cb = sizeof(frameInfo);
    // A repeated activation may still hold the previous frame and document window; they are
    // dropped before new ones are received.
    m_frame.reset();
    m_uiWindow.reset();
    hr = m_inPlaceSite->GetWindowContext(m_frame.put(), m_uiWindow.put(), &posRect, &clipRect,
                                         &frameInfo);
    if (FAILED(hr)) {
        InPlaceDeactivate();
        return hr;
    }
    // A rectangle from the caller takes precedence over the container's.
    if (pos) posRect = *pos;

    if (!GetSafeHwnd()) {
        if (!CreateControlWindow(parent, posRect)) {
            InPlaceDeactivate();
            return E_FAIL;
        }
    } else {
        // The window may have been created under another parent, so it is moved to the current one
        // before it is positioned.
        if (::GetParent(GetSafeHwnd()) != parent) ::SetParent(GetSafeHwnd(), parent);
        SetObjectRects(&posRect, &clipRect);
    }
    // SW_SHOWNA shows the window without activating it; focus is taken below, and just for the
    // verbs that want UI activation.
    if (verb != OLEIVERB_HIDE) ::ShowWindow(GetSafeHwnd(), SW_SHOWNA);

    const bool wantUI = verb == OLEIVERB_UIACTIVATE || verb == OLEIVERB_PRIMARY;
    if (wantUI && !m_bUIActive) {
        // Set before the site and SetFocus are called, because either can lead back here; a nested
        // call then skips this block.
        m_bUIActive = true;
        m_inPlaceSite->OnUIActivate();
        // Focus already inside one of the control's child windows is left where it is.
        if (GetSafeHwnd() && !::IsChild(GetSafeHwnd(), ::GetFocus())) ::SetFocus(GetSafeHwnd());
        IOleInPlaceActiveObject* active = this;
        // The null border space tells the container that the control brings no toolbars of its
        // own, so the container keeps its own in place.
        if (m_frame) {
            m_frame->SetActiveObject(active, nullptr);
            m_frame->SetBorderSpace(nullptr);
        }
        // Can be null, for instance when the container's document window is also its frame.
        if (m_uiWindow) {
            m_uiWindow->SetActiveObject(active, nullptr);
            m_uiWindow->SetBorderSpace(nullptr);
        }
    }
    return S_OK;
}

// Drops the pointers without telling the container; InPlaceDeactivate sends the notifications
// around this call.
void COleControl::ReleaseInPlaceSite() {
    m_frame.reset();
    m_uiWindow.reset();
    m_inPlaceSite.reset();
}

STDMETHODIMP COleControl::GetWindow(HWND* hwnd) {
    if (!hwnd) return E_POINTER;
    *hwnd = GetSafeHwnd();
    return GetSafeHwnd() ? S_OK : E_FAIL;
}

STDMETHODIMP COleControl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP COleControl::InPlaceDeactivate() {
    if (!m_bInPlaceActive) return S_OK;
    // UI deactivation comes first, while the frame, document window and site are still held and
    // can be told.
    UIDeactivate();
    // Cleared before the window is destroyed, so a nested call during destruction returns at once.
    m_bInPlaceActive = false;
    DestroyControlWindow();
    // This local reference keeps the site alive past ReleaseInPlaceSite. The site is told last,
    // when the window is gone and the control no longer counts as active.
    ComPtr<IOleInPlaceSite> site = m_inPlaceSite;
    ReleaseInPlaceSite();
    if (site) site->OnInPlaceDeactivate();
    return S_OK;
}

STDMETHODIMP COleControl::UIDeactivate() {
    if (!m_bUIActive) return S_OK;
    // Cleared first, so a container that calls back while losing the active object finds nothing
    // left to do. The document window and frame let go of the active object before the site hears
    // of it; FALSE says there is no undo state, in line with ReactivateAndUndo.
    m_bUIActive = false;
    if (m_uiWindow) m_uiWindow->SetActiveObject(nullptr, nullptr);
    if (m_frame) m_frame->SetActiveObject(nullptr, nullptr);
    if (m_inPlaceSite) m_inPlaceSite->OnUIDeactivate(FALSE);
    return S_OK;
}

// The clip rectangle is ignored. A position of left 10, top 20, right 110, bottom 70 puts the
// window at 10, 20 with a size of 100 by 50. Without a window the call succeeds and does nothing.
STDMETHODIMP COleControl::SetObjectRects(LPCRECT pos, LPCRECT) {
    if (!pos) return E_POINTER;
    if (GetSafeHwnd()) {
        ::SetWindowPos(GetSafeHwnd(), nullptr, pos->left, pos->top, pos->right - pos->left,
                       pos->bottom - pos->top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return S_OK;
}

STDMETHODIMP COleControl::ReactivateAndUndo() { return INPLACE_E_NOTUNDOABLE; }

STDMETHODIMP COleControl::TranslateAccelerator(LPMSG msg) {
    return GuardCom([&]() -> HRESULT {
        if (!msg) return E_POINTER;
        // S_FALSE hands the message back to the container for its own accelerators.
        return PreTranslateMessage(msg) ? S_OK : S_FALSE;
    });
}

STDMETHODIMP COleControl::OnFrameWindowActivate(BOOL) { return S_OK; }

STDMETHODIMP COleControl::OnDocWindowActivate(BOOL) { return S_OK; }

STDMETHODIMP COleControl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }

STDMETHODIMP COleControl::EnableModeless(BOOL) { return S_OK; }

// ---- drawing and the view -------------------------------------------------------------

void COleControl::InvalidateControl() {
    // With a window, Windows repaints it and erases the background; without one, the container is
    // asked to redraw through its view sink.
    if (GetSafeHwnd())
        ::InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
    else
        ViewChanged();
}

void COleControl::ViewChanged() {
    // Sinks that did not register for the content aspect are not called; -1 stands for the whole
    // view.
    if (m_viewSink && (m_viewAspects & DVASPECT_CONTENT)) m_viewSink->OnViewChange(DVASPECT_CONTENT, -1);
}

// A windowed control paints itself; the container's drawing of an inactive control goes
// through OnDraw with the container's rectangle.
STDMETHODIMP COleControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC drawDC,
                               LPCRECTL bounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR),
                               ULONG_PTR) {
    return GuardCom([&]() -> HRESULT {
        if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
        if (!drawDC || !bounds) return E_INVALIDARG;
        if (GetSafeHwnd()) return S_OK;
        const RECT rect = {bounds->left, bounds->top, bounds->right, bounds->bottom};
        // The whole rectangle is passed as both arguments, so the control redraws everything.
        OnDraw(drawDC, rect, rect);
        return S_OK;
    });
}

STDMETHODIMP COleControl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) {
    if (colors) *colors = nullptr;
    return S_FALSE;
}

STDMETHODIMP COleControl::Freeze(DWORD, LONG, void*, DWORD* freeze) {
    if (freeze) *freeze = 0;
    return E_NOTIMPL;
}

// Freeze hands out no token, so there is no freeze to undo.
STDMETHODIMP COleControl::Unfreeze(DWORD) { return OLE_E_NOCONNECTION; }

STDMETHODIMP COleControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
    // One sink is held at a time: a new one replaces the old, and null ends the notifications from
    // ViewChanged.
    m_viewAspects = aspects;
    m_viewFlags = flags;
    m_viewSink = ComPtr<IAdviseSink>(sink);
    return S_OK;
}

STDMETHODIMP COleControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
    // Each output is optional and skipped when null.
    if (aspects) *aspects = m_viewAspects;
    if (flags) *flags = m_viewFlags;
    if (sink) m_viewSink.copy_to(sink);
    return S_OK;
}

STDMETHODIMP COleControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
    // The index and target device play no part; the two-argument overload gives the size.
    return GetExtent(aspect, size);
}
