// The path box's two pickers: the shell's folder picker and the file dialog.
#include "framework/Com.h"
#include "framework/FileDialog.h"
#include "framework/FileFind.h"
#include "framework/Guard.h"
#include "widgets/FECFileDialog.h"
#include "widgets/FileEditCtrl.h"
#include "widgets/PathServices.h"

#include <cstring>

namespace {

void CopyTruncated(char* buffer, size_t size, const char* text) {
    // strncpy writes no terminator when the text fills the count, so the last byte is set by hand:
    // a buffer of 260 takes at most 259 characters. The size must be at least 1.
    std::strncpy(buffer, text, size - 1);
    buffer[size - 1] = '\0';
}

CString NameAndExtension(const char* path) {
    CString fname, ext;
    pathtext::SplitPath(path, nullptr, nullptr, &fname, &ext);
    return fname + ext;
}

}  // namespace

// Returns TRUE when a folder was put into the box. A cancelled picker still sends FEN_AFTERBROWSE,
// but with pstrText null, which is how the parent tells the two apart.
BOOL CFileEditCtrl::PickFolder() {
    CComInitScope com;  // the shell's picker needs COM on this thread
    BOOL result = FALSE;
    LPITEMIDLIST item = ::SHBrowseForFolderA(m_pFolderInfo.get());
    if (item) {
        char buffer[MAX_PATH] = {};
        if (::SHGetPathFromIDListA(item, buffer)) {
            CString path(buffer);
            // The test keeps a drive root such as "C:\\" from getting a second backslash.
            if ((GetBoxFlags() & FEF_ENDSLASH) && !EndsWithChar(path, '\\')) path += '\\';
            SetWindowText(path);
            if (GetParent()) {
                FileEditNotify notify{};
                notify.pstrText = &path;
                SendNotify(notify, FEN_AFTERBROWSE);
            }
            result = TRUE;
        }
        // The item list was allocated by the shell for the caller, so it has to be freed through
        // the shell's allocator.
        ComPtr<IMalloc> allocator;
        if (SUCCEEDED(::SHGetMalloc(allocator.put())) && allocator) allocator->Free(item);
    } else if (GetParent()) {
        FileEditNotify notify{};
        SendNotify(notify, FEN_AFTERBROWSE);
    }
    SetFocus();
    return result;
}

int CALLBACK CFileEditCtrl::BrowseCallback(HWND hwnd, UINT uMsg, LPARAM, LPARAM lpData) {
    // A callback that throws leaves the picker where it opened.
    return RunGuarded([&] { return SelectStartFolder(hwnd, uMsg, lpData); }, [](GuardFailure) { return 0; });
}

int CFileEditCtrl::SelectStartFolder(HWND hwnd, UINT uMsg, LPARAM lpData) {
    if (uMsg != BFFM_INITIALIZED) return 0;
    ObserveSystemDialog(hwnd, ZK_MODAL_FOLDER_PICKER);
    // lpData is the lParam that SetBoxFlags stored in the BROWSEINFO: the box itself.
    auto* box = reinterpret_cast<CFileEditCtrl*>(lpData);
    if (!box) return 0;
    POSITION pos = box->GetFirstPathPos();
    if (!pos) return 0;
    CString path = box->GetNextPath(pos);
    if (path.Left(2) == "\\\\") return 0;  // a network path: the picker's default
    // "C:\\Docs\\" becomes "C:\\Docs", but the three characters of "C:\\" stay, since "C:" alone
    // does not name the root.
    if (EndsWithChar(path, '\\') && path.GetLength() != 3) path = path.Left(path.GetLength() - 1);
    // Under Wine the picker cannot open at a folder below one changed since it was last read.
    ReadFoldersOnPath(path);
    ::SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(path.GetString()));
    return 0;
}

// The dialog object lives on between runs, so the changes made to its OPENFILENAME here carry over
// unless they are undone.
BOOL CFileEditCtrl::PickFiles() {
    CFECFileDialog& dialog = *m_pFileDlg;
    OPENFILENAMEA& ofn = dialog.m_ofn;
    // A start folder already set on the dialog wins; the box's text then decides neither the
    // folder nor the proposed name.
    const bool initialWasNull = ofn.lpstrInitialDir == nullptr;
    char folder[MAX_PATH] = {};
    if (initialWasNull) {
        POSITION pos = GetFirstPathPos();
        if (pos) {
            CopyTruncated(folder, sizeof folder, GetNextPath(pos));
            DWORD attributes = ::GetFileAttributesA(folder);
            // A path that doesn't exist is proposed as a name unless files must exist, as when
            // saving a new file. An existing path is proposed when it is a file, not a folder.
            bool keepName = attributes == INVALID_FILE_ATTRIBUTES ? !(ofn.Flags & OFN_FILEMUSTEXIST)
                                                                  : !(attributes & FILE_ATTRIBUTE_DIRECTORY);
            if (keepName)
                CopyTruncated(ofn.lpstrFile, ofn.nMaxFile, NameAndExtension(folder));
            else
                ofn.lpstrFile[0] = '\0';
            // Comes after the name was taken, because this call changes the buffer.
            TrimToExistingFolder(folder);
            ofn.lpstrInitialDir = folder;
        }
    }
    // Set before each run, as RunBrowse may have given the string a new value and buffer.
    ofn.lpstrFilter = m_strDlgFilter;

    BOOL result = FALSE;
    if (dialog.DoModal() == IDOK) {
        CString text;
        bool first = true;
        for (POSITION pos = dialog.GetFirstSelectedPos(); pos;) {
            CString path = dialog.GetNextSelected(pos);
            // The first path is kept whole and the others add their names: "C:\\a\\x.txt; y.txt".
            if (first) {
                text = path;
                first = false;
            } else {
                text += "; ";
                text += NameAndExtension(path);
            }
        }
        SetWindowText(text);
        if (GetParent()) {
            FileEditNotify notify{};
            notify.pstrText = &text;
            SendNotify(notify, FEN_AFTERBROWSE);
        }
        result = TRUE;
    } else if (GetParent()) {
        FileEditNotify notify{};
        SendNotify(notify, FEN_AFTERBROWSE);
    }
    // The pointer refers to the local buffer and would dangle after the return. Null also lets the
    // next run start from the box's text again.
    if (initialWasNull) ofn.lpstrInitialDir = nullptr;
    SetFocus();
    return result;
}
