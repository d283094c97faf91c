// CUploadDlg: adding files and folders chosen with the path box.
#include "panel/UploadDlg.h"

#include "framework/Handles.h"
#include "framework/ModalHook.h"
#include "panel/PanelTexts.h"

#include <cstdlib>
#include <cstring>

using namespace panel_text;

namespace {

int CountBackslashes(const CString& path) {
    int count = 0;
    for (int i = 0; i < path.GetLength(); i = NextCharIndex(path, i))
        if (path[i] == '\\') ++count;
    return count;
}

bool EndsWithSeparator(const CString& path) { return EndsWithChar(path, '\\') || EndsWithChar(path, '/'); }

void Warn(HWND owner, const char* text) { ShowMessageBox(owner, text, kCaptionControl, MB_OK | MB_ICONWARNING); }

void WarnAbout(HWND owner, const char* format, const CString& path) {
    CString text;
    text.Format(format, path.GetString());
    Warn(owner, text);
}

}  // namespace

CString CUploadDlg::BuildDialogFilter() const {
    if (m_strFilterFileName.IsEmpty()) return CString();
    CString filter;
    int start = 0;
    const int length = m_strFilterFileName.GetLength();
    while (start <= length) {
        int comma = m_strFilterFileName.Find(',', start);
        int end = comma < 0 ? length : comma;
        CString entry = m_strFilterFileName.Mid(start, end - start);
        if (!entry.IsEmpty()) filter.AppendFormat("files (*%s)|*%s|", entry.GetString(), entry.GetString());
        if (comma < 0) break;
        start = comma + 1;
    }
    filter += '|';
    return filter;
}

void CUploadDlg::OnBeforeBrowse(FileEditNotify* notify) {
    if (m_bUploading) {
        Warn(m_hWnd, kMsgBusyBrowse);
        notify->nResult = -1;
        return;
    }
    switch (m_nUploadType) {
    case UPTYPE_COURSEWARE:
        DeleteAllRows();  // a courseware package is one folder, chosen anew
        m_strMasterFileName.Empty();
        break;
    case UPTYPE_FILES: {
        CString filter = BuildDialogFilter();
        if (filter.IsEmpty()) break;
        char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(filter.GetLength()) + 1));
        if (!copy) break;
        std::memcpy(copy, filter.GetString(), static_cast<size_t>(filter.GetLength()) + 1);
        std::free(notify->pszFilter);
        notify->pszFilter = copy;
        break;
    }
    default:
        break;
    }
}

void CUploadDlg::OnAfterBrowse() {
    m_listFiles.SetRedraw(false);
    for (POSITION pos = m_editPath.GetFirstPathPos(); pos;) {
        CString path = m_editPath.GetNextPath(pos);
        int firstBackslash = path.Find('\\');
        if (path.IsEmpty() || firstBackslash == path.GetLength() - 1) {
            NotifyRefused(path, HRF_NOT_A_FOLDER);
            Warn(m_hWnd, kMsgPickFolder);
            break;
        }
        DWORD attributes = ::GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            m_nBaseDepth = CountBackslashes(path);
            WalkFolder(path, path.ReverseFind('\\') + 1);
        } else {
            AddOneFile(path, 0);
        }
        if (m_llListBytes / 1024 / 1024 >= m_lLimitSizeForTotal) {
            NotifyRefused(path, HRF_TOTAL_LIMIT);  // kept all the same, as the warning says
            Warn(m_hWnd, kMsgNoSpace);
        }
        ApplyFileBarReset();
        m_progressFile.SetPos(0);
        m_progressTotal.SetPos(0);
    }
    m_listFiles.SetRedraw(true);
}

void CUploadDlg::WalkFolder(const CString& path, int nRelStart) {
    if (m_lSeries != -1 && CountBackslashes(path) - m_nBaseDepth > m_lSeries) {
        NotifyRefused(path, HRF_DEPTH);
        return;
    }
    const CString folder = EndsWithSeparator(path) ? path : path + "\\";
    WIN32_FIND_DATAA found{};
    CFindHandle search(::FindFirstFileA(folder + "*.*", &found));
    if (!search) return;
    do {
        if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0) continue;
        CString child = folder + found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            WalkFolder(child, nRelStart);
        } else {
            AddFoundFile(child, nRelStart, found.nFileSizeHigh, found.nFileSizeLow);
        }
    } while (::FindNextFileA(search.get(), &found));
}

bool CUploadDlg::RefuseDuplicate(const CString& path, int nRelStart) {
    UploadItem candidate{};  // named by the one item-name rule, as its row would be
    candidate.nRelStart = nRelStart;
    ::lstrcpynA(candidate.szPath, path, sizeof candidate.szPath);
    if (!IsDuplicate(ItemNameOf(candidate))) return false;
    NotifyRefused(path, HRF_DUPLICATE);
    WarnAbout(m_hWnd, kFmtDuplicate, path);
    return true;
}

void CUploadDlg::AddOneFile(const CString& path, int nRelStart) {
    if (RefuseDuplicate(path, nRelStart)) return;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        NotifyRefused(path, HRF_UNREADABLE);
        return;
    }
    AddSizedFile(path, nRelStart, data.nFileSizeHigh, data.nFileSizeLow);
}

// A folder's file comes with its size from the folder search: asking the file system again
// for every file would cost a wineserver round trip each under Wine.
void CUploadDlg::AddFoundFile(const CString& path, int nRelStart, DWORD sizeHigh, DWORD sizeLow) {
    if (!RefuseDuplicate(path, nRelStart)) AddSizedFile(path, nRelStart, sizeHigh, sizeLow);
}

void CUploadDlg::AddSizedFile(const CString& path, int nRelStart, DWORD sizeHigh, DWORD sizeLow) {
    // The record holds a signed 32-bit size: 2 GiB and more (also beyond 4 GiB, whose low
    // half alone would look small) is too large.
    if (sizeHigh != 0 || sizeLow > 0x7FFFFFFFu) {
        NotifyRefused(path, HRF_FILE_LIMIT);
        WarnAbout(m_hWnd, kFmtTooLarge, path);
        return;
    }
    const long size = static_cast<long>(sizeLow);
    if (size == 0) {
        NotifyRefused(path, HRF_EMPTY);
        WarnAbout(m_hWnd, kFmtZeroSize, path);
        return;
    }
    if (static_cast<long long>(size) > static_cast<long long>(m_lLimitSizeForFile) * 1048576) {
        NotifyRefused(path, HRF_FILE_LIMIT);
        WarnAbout(m_hWnd, kFmtTooLarge, path);
        return;
    }
    if (m_strFilterFileName.IsEmpty()) {
        NotifyRefused(path, HRF_FILTER);
        return;
    }
    int dot = path.ReverseFind('.');
    if (dot < 0) {
        NotifyRefused(path, HRF_FILTER);
        return;
    }
    const CString extension = path.Mid(dot);
    bool accepted = false;
    const int length = m_strFilterFileName.GetLength();
    for (int start = 0; start <= length && !accepted;) {
        int comma = m_strFilterFileName.Find(',', start);
        int end = comma < 0 ? length : comma;
        CString entry = m_strFilterFileName.Mid(start, end - start);
        accepted = !entry.IsEmpty() && (entry == ".*" || entry.CompareNoCase(extension) == 0);
        if (comma < 0) break;
        start = comma + 1;
    }
    if (!accepted) {
        NotifyRefused(path, HRF_FILTER);
        return;
    }
    AppendRow(path, nRelStart, size);
}
