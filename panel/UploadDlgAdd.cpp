// CUploadDlg: adding files and folders chosen with the path box. The file system is asked
// here; what may be added is the add rules' (panel/model/AddRules.h).
#include "panel/UploadDlg.h"

#include "framework/Handles.h"
#include "framework/ModalHook.h"
#include "framework/Trace.h"
#include "panel/PanelTexts.h"

#include <cstdlib>
#include <cstring>

using namespace panel_text;

namespace {

bool EndsWithSeparator(const CString& path) { return EndsWithChar(path, '\\') || EndsWithChar(path, '/'); }

void Warn(HWND owner, const char* text) { ShowMessageBox(owner, text, kCaptionControl, MB_OK | MB_ICONWARNING); }

void WarnAbout(HWND owner, const char* format, const CString& path) {
    CString text;
    text.Format(format, path.GetString());
    Warn(owner, text);
}

}  // namespace

void CUploadDlg::OnBeforeBrowse(FileEditNotify* notify) {
    if (m_run.IsRunning()) {
        if (TraceOn()) Trace("panel", "refused to browse during a run");
        Warn(m_hWnd, kMsgBusyBrowse);
        notify->nResult = -1;
        return;
    }
    m_addRules.BeforeChoosing();
    const std::string filter = m_addRules.DialogFilter();
    if (filter.empty()) return;
    char* copy = static_cast<char*>(std::malloc(filter.size() + 1));
    if (!copy) return;
    std::memcpy(copy, filter.c_str(), filter.size() + 1);
    std::free(notify->pszFilter);
    notify->pszFilter = copy;
}

void CUploadDlg::OnAfterBrowse() {
    m_listFiles.SetRedraw(false);
    for (POSITION pos = m_editPath.GetFirstPathPos(); pos;) {
        CString path = m_editPath.GetNextPath(pos);
        int firstBackslash = path.Find('\\');
        if (path.IsEmpty() || firstBackslash == path.GetLength() - 1) {
            NotifyRefused(path, 0, HRF_NOT_A_FOLDER);
            Warn(m_hWnd, kMsgPickFolder);
            break;
        }
        DWORD attributes = ::GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            m_addRules.BeginFolder(path);
            WalkFolder(path, path.ReverseFind('\\') + 1);
        } else {
            AddOneFile(path, 0);
        }
        if (m_addRules.OverTotal()) {
            NotifyRefused(path, path.ReverseFind('\\') + 1, HRF_TOTAL_LIMIT);  // kept all the same, as the warning says
            Warn(m_hWnd, kMsgNoSpace);
        }
        ApplyFileBarReset();
        m_progressFile.SetPos(0);
        m_progressTotal.SetPos(0);
    }
    m_listFiles.SetRedraw(true);
}

void CUploadDlg::WalkFolder(const CString& path, int nRelStart) {
    if (!m_addRules.WithinDepth(path)) {
        NotifyRefused(path, nRelStart, HRF_DEPTH);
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
    if (!m_addRules.IsDuplicate(path, nRelStart)) return false;
    NotifyRefused(path, nRelStart, HRF_DUPLICATE);
    WarnAbout(m_hWnd, kFmtDuplicate, path);
    return true;
}

void CUploadDlg::AddOneFile(const CString& path, int nRelStart) {
    if (RefuseDuplicate(path, nRelStart)) return;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        NotifyRefused(path, nRelStart, HRF_UNREADABLE);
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
    switch (m_addRules.JudgeSized(path, sizeHigh, sizeLow)) {
    case AddVerdict::Add:
        m_list.Append(path, nRelStart, static_cast<long>(sizeLow));
        return;
    case AddVerdict::TooLarge:
        NotifyRefused(path, nRelStart, HRF_FILE_LIMIT);
        WarnAbout(m_hWnd, kFmtTooLarge, path);
        return;
    case AddVerdict::ZeroSize:
        NotifyRefused(path, nRelStart, HRF_EMPTY);
        WarnAbout(m_hWnd, kFmtZeroSize, path);
        return;
    case AddVerdict::NotInFilter:  // without a warning
        NotifyRefused(path, nRelStart, HRF_FILTER);
        return;
    }
}
