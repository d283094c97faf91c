#include "control/ZelkorCtrl.h"

#include "control/SiteLock.h"
#include "control/TraceSetup.h"
#include "control/ZelkorDispIds.h"
#include "control/ZelkorIds.h"
#include "framework/Com.h"
#include "framework/Dialog.h"
#include "panel/UploadDlg.h"
#include "res/resource.h"

namespace {

const CLSID* const kPropertyPages[] = {&CLSID_ZelkorPropPage, &CLSID_CColorPropPage};

const OleControlClass kZelkorClass = {
    &CLSID_Zelkor,
    &LIBID_ZELKORLib,
    kZelkorLibMajor,
    kZelkorLibMinor,
    kZelkorLibLcid,
    &DIID__DZelkor,
    &DIID__DZelkorEvents,
    kZelkorMiscStatus,
    IDS_ZELKOR,
    kPropertyPages,
    sizeof kPropertyPages / sizeof kPropertyPages[0],
    0x00010000,  // property-set version 1.0
};

}  // namespace

CZelkorCtrl::CZelkorCtrl() : COleControl(kZelkorClass), CSiteLockedSafety(DIID__DZelkor) { SetUpTraceOnce(); }

STDMETHODIMP CZelkorCtrl::QueryInterface(REFIID riid, void** ppv) {
    // IObjectSafety belongs to the second base, at another address than the COleControl part, so
    // the cast has to pick it. Other interfaces are left to COleControl.
    if (ppv && IsEqualIID(riid, IID_IObjectSafety)) {
        *ppv = static_cast<IObjectSafety*>(this);
        AddRef();
        return S_OK;
    }
    return COleControl::QueryInterface(riid, ppv);
}

ComPtr<IOleClientSite> CZelkorCtrl::SafetySite() {
    ComPtr<IOleClientSite> site;
    if (FAILED(GetClientSite(site.put()))) site.reset();
    return site;
}

bool CZelkorCtrl::IsInPage() {
    std::wstring url;
    // Only the presence of a page counts and the URL is dropped, so a page on the allow-list is
    // still a page here.
    return FindPage(SafetySite().get(), &url);
}

// The panel has gone with the window.
CZelkorCtrl::~CZelkorCtrl() = default;

LRESULT CZelkorCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE: {
        // Returning -1 from WM_CREATE makes the window's creation fail, so no panel is built for
        // it.
        if (COleControl::WindowProc(msg, wParam, lParam) == -1) return -1;
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        CreatePanel(create->cx, create->cy);
        return 0;
    }
    case WM_SIZE:
        COleControl::WindowProc(msg, wParam, lParam);
        MovePanel(0, 0, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_DESTROY:
        // The panel goes before the queue is emptied, so that any record it posts while closing is
        // caught as well.
        COleControl::WindowProc(msg, wParam, lParam);
        DestroyPanel();
        DropPendingNotifications();
        return 0;
    case WM_HOST_NOTIFY:
        // The record travels in lParam as a bare pointer. From here an owning pointer holds it,
        // and it is freed whether or not an event is fired.
        return OnHostNotify(TakeHostNotifyRecord(lParam));
    default:
        return COleControl::WindowProc(msg, wParam, lParam);
    }
}

// A panel that cannot be created leaves the control without one; creation goes on.
void CZelkorCtrl::CreatePanel(int cx, int cy) {
    CWndPtr<CUploadDlg> panel(new CUploadDlg(m_settings));
    panel->SetBackColorSource(this);
    if (!panel->Create(GetSafeHwnd())) return;
    m_pUploadDlg = std::move(panel);
    MovePanel(0, 0, cx, cy);
    m_pUploadDlg->ApplyRecordedLook();
}

void CZelkorCtrl::DestroyPanel() {
    if (!m_pUploadDlg) return;
    m_pUploadDlg->DestroyWindow();
    m_pUploadDlg.reset();
}

// Records posted by the panel that the window did not get to any more.
void CZelkorCtrl::DropPendingNotifications() {
    // PeekMessage hands out a quit request whatever the filter; it belongs to the host's
    // loop, so it is asked for again once the records are freed.
    bool quit = false;
    WPARAM exitCode = 0;
    MSG msg;
    // The filter limits this to the records of this window; its other messages stay queued.
    while (::PeekMessageA(&msg, GetSafeHwnd(), WM_HOST_NOTIFY, WM_HOST_NOTIFY, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            exitCode = msg.wParam;
            continue;
        }
        TakeHostNotifyRecord(msg.lParam).reset();  // freed unread
    }
    // Asked for again only after the loop: inside it, PeekMessage would hand the request straight
    // back and the loop would not end.
    if (quit) ::PostQuitMessage(static_cast<int>(exitCode));
}

void CZelkorCtrl::MovePanel(int x, int y, int cx, int cy) {
    if (m_pUploadDlg && m_pUploadDlg->GetSafeHwnd()) m_pUploadDlg->MoveWindow(x, y, cx, cy, true);
}

// Fires the event a record of the panel asks for; the record goes with the call.
LRESULT CZelkorCtrl::OnHostNotify(HostNotifyRecordPtr record) {
    if (!record) return 0;
    VARIANT args[2];
    switch (record->nKind) {
    case HNK_FILERESULT: {
        const auto* result = reinterpret_cast<const FileResultRecord*>(static_cast<INT_PTR>(record->lValue));
        if (!result) break;
        char name[sizeof result->szItemName + 1] = {};
        memcpy(name, result->szItemName, sizeof result->szItemName);
        CBstr text(BstrFromAnsi(name));
        V_VT(&args[0]) = VT_BSTR;
        V_BSTR(&args[0]) = text.get();
        V_VT(&args[1]) = VT_I4;
        V_I4(&args[1]) = result->lStatus;
        FireEvent(DISPID_ZELKOR_UPLOADONEBYONE, args, 2);
        break;
    }
    case HNK_RUNFINISHED:
        V_VT(&args[0]) = VT_BOOL;
        V_BOOL(&args[0]) = record->lValue ? VARIANT_TRUE : VARIANT_FALSE;
        FireEvent(DISPID_ZELKOR_UPLOADFINISHED, args, 1);
        break;
    case HNK_SERVERSTATUS:
    case HNK_TYPECHANGED:
        V_VT(&args[0]) = VT_I4;
        V_I4(&args[0]) = record->lValue;
        FireEvent(record->nKind == HNK_SERVERSTATUS ? DISPID_ZELKOR_SERVERSTATUS : DISPID_ZELKOR_UPLOADTYPECHANGED,
                  args, 1);
        break;
    default:
        FireAddedEvent(*record);
        break;
    }
    return 0;
}

// Draws nothing: the panel paints itself. It keeps the panel on the drawn rectangle.
void CZelkorCtrl::OnDraw(HDC, const RECT& bounds, const RECT&) {
    MovePanel(bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top);
}

void CZelkorCtrl::OnBackColorChanged() {
    // The panel takes its background from the control through GetPanelBackColor, so it has to be
    // repainted when that colour changes.
    if (m_pUploadDlg && m_pUploadDlg->GetSafeHwnd()) m_pUploadDlg->Invalidate(true);
    COleControl::OnBackColorChanged();
}

void CZelkorCtrl::OnAboutBox() {
    CDialog about(IDD_ZELKOR_ABOUTBOX, GetSafeHwnd());
    about.DoModal();
}

// Tab, arrows and the like move between the panel's controls.
bool CZelkorCtrl::PreTranslateMessage(MSG* msg) {
    HWND panel = m_pUploadDlg ? m_pUploadDlg->GetSafeHwnd() : nullptr;
    // Messages for windows outside the panel are left alone, and so is everything while there is
    // no panel.
    if (!panel || (msg->hwnd != panel && !::IsChild(panel, msg->hwnd))) return false;
    if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return false;
    // True means the dialog code has already handled the key, so the message must not be
    // dispatched again.
    return ::IsDialogMessageA(panel, msg) != FALSE;
}
