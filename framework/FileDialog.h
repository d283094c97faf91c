// CFileDialog: the common open/save dialog (explorer style) with a hook through which a
// derived class sees the dialog's initialisation and notifications. The modal observer
// (framework/ModalHook.h) is told ZK_MODAL_FILE_DIALOG once the dialog is up.
#pragma once

#include "framework/String.h"
#include "framework/StringList.h"

#include <windows.h>
#include <commdlg.h>

// Ids the modal observer receives for the system's own dialogs.
constexpr UINT ZK_MODAL_FILE_DIALOG = 0x7F01;
constexpr UINT ZK_MODAL_FOLDER_PICKER = 0x7F02;

// Runs the modal observer for a system dialog from inside the dialog's own loop, soon
// after this call (a one-shot timer on the dialog).
void ObserveSystemDialog(HWND dialog, UINT modalId);

class CFileDialog {
public:
    CFileDialog(BOOL bOpenFileDialog, const char* defExt = nullptr, const char* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                HWND parent = nullptr);
    virtual ~CFileDialog() = default;
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK or IDCANCEL (also when the dialog fails: CommDlgExtendedError says why).
    virtual INT_PTR DoModal();

    // Walks the names in the name buffer: one full path, or a folder followed by names.
    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& pos) const;
    CString GetPathName() const;

    // The dialog window itself (the hook's parent) while it runs, else null.
    HWND GetDialogWindow() const noexcept { return m_hDialog; }

    OPENFILENAMEA m_ofn;

protected:
    // The hook dialog's WM_INITDIALOG; return what the hook procedure answers.
    virtual BOOL OnInitDialog();
    // CDN_INITDONE. The base centres the dialog on its owner.
    virtual void OnInitDone();
    // CDN_SELCHANGE.
    virtual void OnSelChange() {}
    // CDN_FILEOK, before the dialog closes with OK (the dialog is not held open).
    virtual void OnFileOk() {}

    BOOL m_bOpenFileDialog;
    HWND m_hHookWnd = nullptr;  // the hook's child dialog while the dialog runs
    HWND m_hDialog = nullptr;

private:
    static UINT_PTR CALLBACK HookProc(HWND hook, UINT msg, WPARAM wParam, LPARAM lParam);
    static UINT_PTR HandleHookMessage(HWND hook, UINT msg, WPARAM wParam, LPARAM lParam);

    char m_szFileName[MAX_PATH] = {};
    CString m_strDefExt;
};
