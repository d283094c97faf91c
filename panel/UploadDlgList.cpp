// CUploadDlg: the list control as the view of the list model. One row per item (the item is
// also the row's data), its number, name, size and status text, and its check box.
#include "panel/UploadDlg.h"

#include "panel/PanelTexts.h"

#include <cstdio>

using namespace panel_text;

namespace {
const int kColSerial = 0;
const int kColName = 1;
const int kColSize = 2;
const int kColStatus = 3;

const char* TextOf(RowText text) {
    switch (text) {
    case RowText::Waiting:
        return kStatusWaiting;
    case RowText::Uploading:
        return kStatusUploading;
    case RowText::Succeeded:
        return kStatusSucceeded;
    case RowText::Failed:
        return kStatusFailed;
    case RowText::Cancelled:
        return kStatusCancelled;
    }
    return "";
}
}  // namespace

LRESULT CUploadListCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // A disabled list takes no clicks, also none that are sent to it directly.
    if (msg == WM_LBUTTONDOWN && !IsWindowEnabled()) return 0;
    return CListCtrl::WindowProc(msg, wParam, lParam);
}

bool CUploadDlg::ShowNewRow(int row, const UploadItem& item, bool checked) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "%d", row + 1);
    m_bInsertingRow = true;
    const int inserted = m_listFiles.InsertItem(row, serial, reinterpret_cast<LPARAM>(&item));
    if (inserted != row) {
        if (inserted >= 0) m_listFiles.DeleteItem(inserted);
        m_bInsertingRow = false;
        return false;
    }
    m_listFiles.SetItemText(row, kColName, item.szPath);
    char sizeText[32];
    const long kilobytes = item.nSize / 1024;
    std::snprintf(sizeText, sizeof sizeText, "%ld KB", kilobytes ? kilobytes : 1L);
    m_listFiles.SetItemText(row, kColSize, sizeText);
    m_listFiles.SetItemText(row, kColStatus, kStatusWaiting);
    m_listFiles.SetCheck(row, checked);
    m_bInsertingRow = false;
    return true;
}

void CUploadDlg::ShowRowRemoved(int row) { m_listFiles.DeleteItem(row); }

// Row by row the list would move every later row and update its scroll range once per row.
void CUploadDlg::ShowAllRowsRemoved() {
    if (!m_listFiles.IsWindow()) return;
    m_listFiles.SetRedraw(false);
    m_listFiles.DeleteAllItems();
    m_listFiles.SetRedraw(true);
}

void CUploadDlg::ShowCheck(int row, bool checked) {
    const bool outer = m_bOwnCheckChange;
    m_bOwnCheckChange = true;
    m_listFiles.SetCheck(row, checked);
    m_bOwnCheckChange = outer;
}

void CUploadDlg::ShowRowText(int row, RowText text) { m_listFiles.SetItemText(row, kColStatus, TextOf(text)); }

void CUploadDlg::ShowSerials() {
    char serial[16];
    for (int row = 0; row < m_list.Count(); ++row) {
        std::snprintf(serial, sizeof serial, "%d", row + 1);
        m_listFiles.SetItemText(row, kColSerial, serial);
    }
}
