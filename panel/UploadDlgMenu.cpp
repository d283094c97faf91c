// CUploadDlg: the list's context menu and the removal of rows.
#include "panel/UploadDlg.h"

#include "engine/SSClientUpdate.h"
#include "framework/Handles.h"
#include "framework/Instance.h"
#include "framework/ModalHook.h"
#include "panel/PanelTexts.h"

#include <cstdio>

using namespace panel_text;

// Offers the list's context menu and removes rows after a confirmation. Rows go first, through
// DeleteRow or DeleteAllRows, which also detach them from pending worker answers; the worker is
// told to cancel only afterwards, and only if a removed row was being sent.
void CUploadDlg::OnListRightClick(const NMITEMACTIVATE* info) {
    if (m_bUploading || !info || info->iItem < 0) return;
    CMenuHandle menu(::LoadMenuA(ModuleInstance(), MAKEINTRESOURCEA(IDR_UPLOAD_LISTMENU)));
    if (!menu) return;
    HMENU popup = ::GetSubMenu(menu.get(), 0);
    if (!popup) return;
    // The position is packed in screen coordinates; the casts to short keep it signed, so 0xFF38
    // is -200 on a monitor left of the primary one.
    DWORD position = ::GetMessagePos();
    ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, static_cast<short>(LOWORD(position)),
                     static_cast<short>(HIWORD(position)), 0, m_hWnd, nullptr);
}

void CUploadDlg::OnDeleteSelected() {
    if (ShowMessageBox(m_hWnd, kAskDeleteSelected, kCaptionDeleteSelected, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    bool stopWorker = false;
    m_listFiles.SetRedraw(false);
    // Going from the last row up, a deletion shifts only rows already visited.
    for (int row = static_cast<int>(m_rows.size()) - 1; row >= 0; --row) {
        if (!m_listFiles.IsSelected(row)) continue;
        if (m_rows[row]->nStatus == ITEM_UPLOADING &&
            ShowMessageBox(m_hWnd, kAskAbandon, kCaptionAbandon, MB_OKCANCEL | MB_ICONQUESTION) == IDOK)
            stopWorker = true;
        DeleteRow(row);
    }
    char serial[16];
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
        // DeleteRow leaves the later indices as they were. After row 1 goes, old row 2 gets index
        // 1 and serial "2".
        m_rows[row]->nIndex = row;
        std::snprintf(serial, sizeof serial, "%d", row + 1);
        m_listFiles.SetItemText(row, 0, serial);
    }
    m_listFiles.SetRedraw(true);
    if (stopWorker && m_pWorker) m_pWorker->GetCancel().Set();
}

void CUploadDlg::OnDeleteAll() {
    if (ShowMessageBox(m_hWnd, kAskDeleteAll, kCaptionDeleteAll, MB_OKCANCEL | MB_ICONWARNING) != IDOK) return;
    bool wasSending = false;
    // The statuses must be read before DeleteAllRows destroys the records.
    for (const auto& item : m_rows) wasSending |= item->nStatus == ITEM_UPLOADING;
    DeleteAllRows();
    if (wasSending && m_pWorker) m_pWorker->GetCancel().Set();
}
