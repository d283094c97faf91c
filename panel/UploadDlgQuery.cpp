// CUploadDlg: the name lists the host reads back (the list model's rule).
#include "panel/UploadDlg.h"

#include <string>

CString CUploadDlg::GetFilesListEx(long lUploadStatus) const {
    const std::string names = m_list.Names(lUploadStatus);
    return CString(names.c_str(), static_cast<int>(names.size()));
}

CString CUploadDlg::GetFilesList() const { return GetFilesListEx(0xFFFF); }
