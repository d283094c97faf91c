// CUploadDlg: the name lists the host reads back.
#include "panel/UploadDlg.h"

#include <string>
#include <string_view>
#include <unordered_set>

CString CUploadDlg::GetFilesListEx(long lUploadStatus) const {
    // Each name once, in row order; the set makes a long list linear instead of quadratic.
    // Its keys point into the records, which outlive the call.
    std::unordered_set<std::string_view> listed(m_rows.size());
    std::string text;
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
        const UploadItem* item = m_rows[row].get();
        if (!(item->nStatus & lUploadStatus) || !IsEligible(row)) continue;
        const char* name = ItemNameOf(*item);
        if (!listed.insert(std::string_view(name)).second) continue;
        if (!text.empty()) text += '|';
        text += name;
    }
    return CString(text.c_str(), static_cast<int>(text.size()));
}

CString CUploadDlg::GetFilesList() const { return GetFilesListEx(0xFFFF); }
