// CUploadDlg: the list's context menu and the removal of rows.
#include "panel/UploadDlg.h"

#include "engine/SSClientUpdate.h"
#include "framework/Handles.h"
#include "framework/Instance.h"
#include "framework/ModalHook.h"
#include "panel/PanelTexts.h"


using namespace panel_text;

void CUploadDlg::OnListRightClick(const NMITEMACTIVATE* info) {
    if (m_run.IsRunning() || !info || info->iItem < 0) return;
    CMenuHandle menu(::LoadMenuA(ModuleInstance(), MAKEINTRESOURCEA(IDR_UPLOAD_LISTMENU)));
    if (!menu) return;
    HMENU popup = ::GetSubMenu(menu.get(), 0);
    if (!popup) return;
    DWORD position = ::GetMessagePos();
    ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, static_cast<short>(LOWORD(position)),
                     static_cast<short>(HIWORD(position)), 0, m_hWnd, nullptr);
}

void CUploadDlg::OnDeleteSelected() {
    if (ShowMessageBox(m_hWnd, kAskDeleteSelected, kCaptionDeleteSelected, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    bool stopWorker = false;
    m_listFiles.SetRedraw(false);
    for (int row = m_list.Count() - 1; row >= 0; --row) {
        if (!m_listFiles.IsSelected(row)) continue;
        if (m_list.IsSending(row) &&
            ShowMessageBox(m_hWnd, kAskAbandon, kCaptionAbandon, MB_OKCANCEL | MB_ICONQUESTION) == IDOK)
            stopWorker = true;
        m_list.Remove(row);
    }
    m_list.Renumber();
    ShowSerials();
    m_listFiles.SetRedraw(true);
    if (stopWorker) StopSending();
}

void CUploadDlg::OnDeleteAll() {
    if (ShowMessageBox(m_hWnd, kAskDeleteAll, kCaptionDeleteAll, MB_OKCANCEL | MB_ICONWARNING) != IDOK) return;
    const bool wasSending = m_list.AnySending();
    m_list.RemoveAll();
    if (wasSending) StopSending();
}
