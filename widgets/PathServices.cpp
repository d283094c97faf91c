/*
 * Reads a shortcut's stored target through the shell's COM objects, and shortens a path folder by
 * folder until the file system knows what is left. Both functions work on the caller's own string
 * or buffer.
 */
#include "widgets/PathServices.h"

#include "framework/Com.h"
#include "widgets/PathText.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <vector>

namespace {

bool IsExistingFolder(const char* path) {
    DWORD attributes = ::GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

BOOL ResolveShortcut(CString& path) {
    // Declared before the interface pointers so that it is destroyed after them.
    CComInitScope com;
    ComPtr<IShellLinkA> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.put_void())))
        return FALSE;
    ComPtr<IPersistFile> file;
    if (FAILED(link.query(IID_IPersistFile, file))) return FALSE;
    int length = path.GetLength();
    // The conversion gets an explicit length and so writes no terminator; the extra zero element
    // supplies it.
    std::vector<wchar_t> wide(static_cast<size_t>(length) + 1, L'\0');
    if (length > 0 && !::MultiByteToWideChar(CP_ACP, 0, path, length, wide.data(), length)) return FALSE;
    if (FAILED(file->Load(wide.data(), STGM_READ))) return FALSE;
    char target[MAX_PATH] = {};
    // No search for a moved target: the path stored in the file, existing or not.
    if (link->GetPath(target, MAX_PATH, nullptr, 0) != S_OK || !target[0]) return FALSE;
    path = target;
    return TRUE;
}

// With only C:\a existing, "C:\a\b\c" is tried, then "C:\a\b", then "C:\a"; the buffer ends as
// "C:\a\" and the result is FALSE because something was cut.
BOOL TrimToExistingFolder(char* path) {
    if (!path) return FALSE;
    CString folder(path);
    BOOL result = TRUE;
    while (!IsExistingFolder(folder)) {
        int last = folder.ReverseFind('\\');
        if (last <= 0) {
            path[0] = '\0';
            return FALSE;
        }
        folder = folder.Left(last);
        result = FALSE;
    }
    // The final backslash only where it fits the buffer.
    if (!EndsWithChar(folder, '\\') && folder.GetLength() + 1 < MAX_PATH) folder += '\\';
    std::memcpy(path, folder.GetString(), static_cast<size_t>(folder.GetLength()) + 1);
    return result;
}
