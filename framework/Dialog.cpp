#include "framework/Dialog.h"

#include "framework/Instance.h"
#include "framework/ModalHook.h"

namespace {
// Posted to a modal dialog once it is initialised, so the observer runs inside its loop.
const UINT WM_ZK_MODAL_SHOWN = WM_APP + 0x3F00;

// A modal dialog opens over the window it belongs to, kept on that window's monitor, rather
// than where its template's coordinates happen to put it.
void CenterOverOwner(HWND dialog) {
    HWND owner = ::GetWindow(dialog, GW_OWNER);
    if (!owner || (::GetWindowLongA(dialog, GWL_STYLE) & (DS_CENTER | DS_ABSALIGN | WS_CHILD))) return;
    RECT ownerRect, rect;
    ::GetWindowRect(owner, &ownerRect);
    ::GetWindowRect(dialog, &rect);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!::GetMonitorInfoA(::MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const RECT& work = monitor.rcWork;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    int x = (ownerRect.left + ownerRect.right - width) / 2, y = (ownerRect.top + ownerRect.bottom - height) / 2;
    if (x + width > work.right) x = work.right - width;
    if (y + height > work.bottom) y = work.bottom - height;
    if (x < work.left) x = work.left;
    if (y < work.top) y = work.top;
    ::SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
}  // namespace

void DDX_Text(CDataExchange* pDX, int id, CString& value) {
    HWND control = pDX->m_pDlgWnd->GetDlgItem(id);
    if (!control) return;
    if (pDX->m_bSaveAndValidate) {
        value = pDX->m_pDlgWnd->GetDlgItemText(id);
    } else {
        ::SetWindowTextA(control, value);
    }
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    if (control.m_hWnd) return;
    control.SubclassWindow(pDX->m_pDlgWnd->GetDlgItem(id));
}

INT_PTR CDialog::DoModal() {
    m_bModal = true;
    INT_PTR result = -1;
    {
        CCreationScope routing(*this);
        if (routing.IsArmed())
            result = ::DialogBoxParamA(ModuleInstance(), MAKEINTRESOURCEA(m_nIDTemplate), m_hParent,
                                       &CDialog::DialogProc, 0);
    }
    m_bModal = false;
    return result;
}

bool CDialog::Create(UINT templateId, HWND parent) {
    if (m_hWnd) return false;
    m_nIDTemplate = templateId;
    m_hParent = parent;
    m_bModal = false;
    CCreationScope routing(*this);
    if (!routing.IsArmed()) return false;
    return ::CreateDialogParamA(ModuleInstance(), MAKEINTRESOURCEA(templateId), parent, &CDialog::DialogProc, 0) !=
           nullptr;
}

void CDialog::EndDialog(INT_PTR result) {
    if (!m_hWnd) return;
    if (m_bModal) {
        ::EndDialog(m_hWnd, result);
    } else {
        ::DestroyWindow(m_hWnd);
    }
}

bool CDialog::UpdateData(bool saveAndValidate) {
    if (!m_hWnd) return false;
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return true;
}

// The dialog window is routed from its creation, so WindowProc sees every message first;
// what it hands on reaches the dialog manager, whose procedure adds nothing.
INT_PTR CALLBACK CDialog::DialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

LRESULT CDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        if (m_bModal) CenterOverOwner(m_hWnd);
        BOOL focusDefault = OnInitDialog();
        if (m_bModal && GetModalObserver()) PostMessage(WM_ZK_MODAL_SHOWN);
        return focusDefault;
    }
    case WM_ZK_MODAL_SHOWN:
        if (IModalObserver* observer = GetModalObserver()) {
            // The dialog manager shows a modal dialog when its loop first runs idle, which can
            // come after this message on a busy machine; the observer answers as a person
            // would, so the dialog is on screen and active first.
            if (!::IsWindowVisible(m_hWnd)) ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
            observer->OnModalDialog(m_hWnd, m_nIDTemplate);
        }
        return 0;
    case WM_COMMAND:
        if (OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam))) return 0;
        break;
    default:
        break;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(false);
    return TRUE;
}

bool CDialog::OnCommand(WORD id, WORD, HWND) {
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

void CDialog::OnOK() {
    UpdateData(true);
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }
