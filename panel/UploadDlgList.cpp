// CUploadDlg: the list model. One UploadItem per row (also the row's item data), the space
// total that follows the rows, eligibility, status texts, the duplicate index.
#include "panel/UploadDlg.h"

#include "panel/PanelTexts.h"

#include <cstdio>

using namespace panel_text;

namespace {
const int kColName = 1;
const int kColSize = 2;
const int kColStatus = 3;
}  // namespace

LRESULT CUploadListCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // A disabled list takes no clicks, also none that are sent to it directly.
    if (msg == WM_LBUTTONDOWN && !IsWindowEnabled()) return 0;
    return CListCtrl::WindowProc(msg, wParam, lParam);
}

const UploadItem* CUploadDlg::GetItem(int row) const {
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[row].get() : nullptr;
}

bool CUploadDlg::IsEligible(int row) const { return IsEligibleItem(m_nUploadType, m_listFiles.GetCheck(row)); }

int CUploadDlg::RowOf(const UploadItem* item) const {
    if (!item) return -1;
    int row = item->nIndex;
    if (row >= 0 && row < static_cast<int>(m_rows.size()) && m_rows[row].get() == item) return row;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].get() == item) return static_cast<int>(i);
    return -1;
}

void CUploadDlg::SetStatusText(int row, const char* text) { m_listFiles.SetItemText(row, kColStatus, text); }

// In courseware mode every row counts (the box marks the master file); otherwise a row
// counts while it is checked, and a sent file stays counted until its row goes.
bool CUploadDlg::CountsAgainstSpace(int uploadType, int status, bool checked) {
    return uploadType == UPTYPE_COURSEWARE || status == ITEM_SUCCEEDED || checked;
}

bool CUploadDlg::CountsAgainstSpace(int row) const {
    return CountsAgainstSpace(m_nUploadType, m_rows[row]->nStatus, m_listFiles.GetCheck(row));
}

void CUploadDlg::RecountRow(int row, bool countedBefore) {
    const bool countedNow = CountsAgainstSpace(row);
    if (countedNow != countedBefore) m_llListBytes += countedNow ? m_rows[row]->nSize : -m_rows[row]->nSize;
}

void CUploadDlg::SetItemStatus(int row, int status) {
    UploadItem* item = m_rows[row].get();
    if (item->nStatus == status) return;
    const bool counted = CountsAgainstSpace(row);
    item->nStatus = status;
    RecountRow(row, counted);
    InvalidateNameIndex();
}

void CUploadDlg::SetRowCheck(int row, bool checked) {
    if (m_listFiles.GetCheck(row) == checked) return;
    const bool counted = CountsAgainstSpace(row);
    const bool outer = m_bOwnCheckChange;
    m_bOwnCheckChange = true;
    m_listFiles.SetCheck(row, checked);
    m_bOwnCheckChange = outer;
    RecountRow(row, counted);
}

void CUploadDlg::AppendRow(const CString& path, int nRelStart, long size) {
    auto item = std::make_unique<UploadItem>();
    const int n = static_cast<int>(m_rows.size());
    item->nIndex = n;
    item->nRelStart = nRelStart;
    item->nStatus = ITEM_WAITING;
    item->nSize = static_cast<int>(size);
    ::lstrcpynA(item->szPath, path, sizeof item->szPath);

    char serial[16];
    std::snprintf(serial, sizeof serial, "%d", n + 1);
    m_bInsertingRow = true;
    int row = m_listFiles.InsertItem(n, serial, reinterpret_cast<LPARAM>(item.get()));
    if (row != n) {
        if (row >= 0) m_listFiles.DeleteItem(row);
        m_bInsertingRow = false;
        return;
    }
    // The owner lets go only inside the slot's making: a failed allocation leaves the row's
    // item data pointing at a record still alive.
    const UploadItem* record = m_rows.emplace_back(item.release()).get();
    m_listFiles.SetItemText(row, kColName, path);
    char sizeText[32];
    long kilobytes = size / 1024;
    std::snprintf(sizeText, sizeof sizeText, "%ld KB", kilobytes ? kilobytes : 1L);
    m_listFiles.SetItemText(row, kColSize, sizeText);
    SetStatusText(row, kStatusWaiting);
    m_listFiles.SetCheck(row, m_nUploadType != UPTYPE_COURSEWARE);
    m_bInsertingRow = false;

    // A new row is waiting and eligible (checked, or courseware): it joins the index.
    if (m_bNameIndexValid) ++m_nameIndex[FoldName(ItemNameOf(*record))];
    m_llListBytes += size;
    m_bUploadSucc = FALSE;
}

void CUploadDlg::DeleteRow(int row) {
    UploadItem* item = m_rows[row].get();
    auto issued = m_issuedKey.find(item);
    if (issued != m_issuedKey.end()) {
        m_issued[issued->second].item = nullptr;  // a late worker answer about it is dropped
        m_issuedKey.erase(issued);
    }
    if (m_pCurItem == item) m_pCurItem = nullptr;
    if (m_pFailureItem == item) m_pFailureItem = nullptr;
    m_failures.erase(item);
    m_handedOut.erase(item);
    if (CountsAgainstSpace(row)) m_llListBytes -= item->nSize;
    m_listFiles.DeleteItem(row);
    m_rows.erase(m_rows.begin() + row);  // the record goes with its slot
    InvalidateNameIndex();
}

// Row by row the list would move every later row and update its scroll range once per row.
// Every row goes, and with it all the space total counted.
void CUploadDlg::DeleteAllRows() {
    if (m_listFiles.IsWindow()) {
        m_listFiles.SetRedraw(false);
        m_listFiles.DeleteAllItems();
        m_listFiles.SetRedraw(true);
    }
    for (auto& issued : m_issued) issued.second.item = nullptr;  // a late worker answer is dropped
    m_issuedKey.clear();
    m_pCurItem = nullptr;
    m_pFailureItem = nullptr;
    m_failures.clear();
    m_handedOut.clear();
    m_rows.clear();
    m_llListBytes = 0;
    InvalidateNameIndex();
}

// ---- duplicate index ----

std::string CUploadDlg::FoldName(const char* name) {
    // Case folding of ASCII letters only; both bytes of a double-byte character stay as
    // they are, so a trail byte in 'A'..'Z' is never folded.
    std::string key;
    for (int i = 0; name[i];) {
        int next = NextCharIndex(name, i);
        if (next == i + 1) {
            char ch = name[i];
            key += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
        } else {
            key.append(name + i, static_cast<size_t>(next - i));
        }
        i = next;
    }
    return key;
}

void CUploadDlg::RebuildNameIndex() {
    m_nameIndex.clear();
    for (size_t row = 0; row < m_rows.size(); ++row) {
        const UploadItem* item = m_rows[row].get();
        if ((item->nStatus & (ITEM_WAITING | ITEM_FAILED)) && IsEligible(static_cast<int>(row)))
            ++m_nameIndex[FoldName(ItemNameOf(*item))];
    }
    m_bNameIndexValid = true;
}

bool CUploadDlg::IsDuplicate(const CString& itemName) {
    if (!m_bNameIndexValid) RebuildNameIndex();
    return m_nameIndex.count(FoldName(itemName)) != 0;
}
