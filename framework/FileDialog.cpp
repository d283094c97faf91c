#include "framework/FileDialog.h"

#include "framework/Guard.h"
#include "framework/Instance.h"
#include "framework/ModalHook.h"

#include <cstring>

namespace {

void CALLBACK ObserverTimer(HWND dialog, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(dialog, id);
    IModalObserver* observer = GetModalObserver();
    if (!observer) return;
    RunGuarded([&] { observer->OnModalDialog(dialog, static_cast<UINT>(id)); }, [](GuardFailure) {});
}

}  // namespace

void ObserveSystemDialog(HWND dialog, UINT modalId) {
    if (dialog && GetModalObserver()) ::SetTimer(dialog, modalId, 10, &ObserverTimer);
}

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* defExt, const char* fileName, DWORD flags,
                         const char* filter, HWND parent)
    : m_ofn(), m_bOpenFileDialog(bOpenFileDialog), m_strDefExt(defExt ? defExt : "") {
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.hwndOwner = parent;
    m_ofn.hInstance = ModuleInstance();
    m_ofn.lpstrFilter = filter;  // NUL-separated pairs ended by an empty string
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = MAX_PATH;
    m_ofn.Flags = flags | OFN_ENABLEHOOK | OFN_EXPLORER;
    m_ofn.lpfnHook = &CFileDialog::HookProc;
    m_ofn.lCustData = reinterpret_cast<LPARAM>(this);
    if (fileName) {
        std::strncpy(m_szFileName, fileName, MAX_PATH - 1);
        m_szFileName[MAX_PATH - 1] = '\0';
    }
}

INT_PTR CFileDialog::DoModal() {
    m_ofn.lpstrDefExt = m_strDefExt.IsEmpty() ? nullptr : m_strDefExt.GetString();
    m_ofn.lCustData = reinterpret_cast<LPARAM>(this);
    BOOL chosen = m_bOpenFileDialog ? ::GetOpenFileNameA(&m_ofn) : ::GetSaveFileNameA(&m_ofn);
    m_hHookWnd = nullptr;
    m_hDialog = nullptr;
    return chosen ? IDOK : IDCANCEL;
}

UINT_PTR CALLBACK CFileDialog::HookProc(HWND hook, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A hook that throws leaves the message to the dialog (0).
    return RunGuarded([&] { return HandleHookMessage(hook, msg, wParam, lParam); },
                      [](GuardFailure) { return UINT_PTR{0}; });
}

// The hook child is a dialog the common dialog creates itself, after its own frame, with
// this hook as its dialog procedure: no window of ours is created in a creation scope, the
// object arrives only with WM_INITDIALOG, and the answers are dialog-procedure answers. So
// the object rides in DWLP_USER, the slot a dialog keeps for its procedure.
UINT_PTR CFileDialog::HandleHookMessage(HWND hook, UINT msg, WPARAM, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CFileDialog*>(reinterpret_cast<OPENFILENAMEA*>(lParam)->lCustData);
        ::SetWindowLongPtrA(hook, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        self->m_hHookWnd = hook;
        self->m_hDialog = ::GetParent(hook);
        return self->OnInitDialog();
    }
    auto* self = reinterpret_cast<CFileDialog*>(::GetWindowLongPtrA(hook, DWLP_USER));
    if (!self || msg != WM_NOTIFY) return 0;
    switch (reinterpret_cast<NMHDR*>(lParam)->code) {
    case CDN_INITDONE:
        self->OnInitDone();
        ObserveSystemDialog(self->m_hDialog, ZK_MODAL_FILE_DIALOG);
        break;
    case CDN_SELCHANGE:
        self->OnSelChange();
        break;
    case CDN_FILEOK:
        self->OnFileOk();
        break;
    default:
        break;
    }
    return 0;
}

BOOL CFileDialog::OnInitDialog() { return TRUE; }

void CFileDialog::OnInitDone() {
    HWND owner = m_ofn.hwndOwner;
    if (!owner || !m_hDialog) return;
    RECT ownerRect{}, rect{};
    ::GetWindowRect(owner, &ownerRect);
    ::GetWindowRect(m_hDialog, &rect);
    int x = (ownerRect.left + ownerRect.right - (rect.right - rect.left)) / 2;
    int y = (ownerRect.top + ownerRect.bottom - (rect.bottom - rect.top)) / 2;
    ::SetWindowPos(m_hDialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// In several-files form the buffer is the folder, a NUL, the names each ended by a NUL,
// and one more NUL; otherwise it is one full path.
POSITION CFileDialog::GetStartPosition() const {
    const char* buffer = m_ofn.lpstrFile;
    if (!buffer || !buffer[0]) return nullptr;
    if (m_ofn.Flags & OFN_ALLOWMULTISELECT) {
        const char* second = buffer + std::strlen(buffer) + 1;
        if (*second) return reinterpret_cast<POSITION>(const_cast<char*>(second));
    }
    return reinterpret_cast<POSITION>(const_cast<char*>(buffer));
}

CString CFileDialog::GetNextPathName(POSITION& pos) const {
    const char* name = reinterpret_cast<const char*>(pos);
    const char* buffer = m_ofn.lpstrFile;
    if (!name || !buffer) {
        pos = nullptr;
        return CString();
    }
    if (name == buffer) {  // one full path
        pos = nullptr;
        return CString(buffer);
    }
    const char* next = name + std::strlen(name) + 1;
    pos = *next ? reinterpret_cast<POSITION>(const_cast<char*>(next)) : nullptr;
    CString path(buffer);
    if (!EndsWithChar(path, '\\')) path += '\\';
    return path + name;
}

CString CFileDialog::GetPathName() const {
    POSITION pos = GetStartPosition();
    return pos ? GetNextPathName(pos) : CString();
}
