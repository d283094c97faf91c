/*
 * Enumerates directory entries with one Win32 find handle and the entry last read into m_data.
 * FindFile has to succeed before FindNextFile or the name, path and length getters give anything.
 * Running out of matches closes the search, so those getters fall back to empty or zero.
 */
#include "framework/FileFind.h"

#include <cstring>

bool CFileFind::FindFile(const char* pattern) {
    Close();
    if (!pattern || !*pattern) pattern = "*.*";
    // The folder of the pattern: everything up to its last separator (whole characters only).
    int rootLength = 0;
    // For C:\D\*.txt the last separator is at index 4, so rootLength ends as 5 and the root is
    // C:\D\. For C:*.txt the colon at index 1 gives C: instead.
    for (int i = 0; pattern[i]; i = NextCharIndex(pattern, i)) {
        if (pattern[i] == '\\' || pattern[i] == '/' || (pattern[i] == ':' && i == 1)) rootLength = i + 1;
    }
    m_strRoot = CString(pattern, rootLength);
    m_handle.reset(::FindFirstFileA(pattern, &m_data));
    if (!m_handle.valid()) {
        m_data = WIN32_FIND_DATAA{};
        return false;
    }
    return true;
}

bool CFileFind::FindNextFile() {
    if (!m_handle.valid()) return false;
    if (::FindNextFileA(m_handle.get(), &m_data)) return true;
    Close();
    return false;
}

void CFileFind::Close() {
    m_handle.reset();
    m_data = WIN32_FIND_DATAA{};
}

CString CFileFind::GetFileName() const { return m_handle.valid() ? CString(m_data.cFileName) : CString(); }

CString CFileFind::GetFilePath() const { return m_handle.valid() ? m_strRoot + m_data.cFileName : CString(); }

bool CFileFind::IsDots() const {
    return m_handle.valid() && (std::strcmp(m_data.cFileName, ".") == 0 || std::strcmp(m_data.cFileName, "..") == 0);
}

long long CFileFind::GetLength() const {
    if (!m_handle.valid()) return 0;
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined; high 1 and low 0 give 4294967296.
    return (static_cast<long long>(m_data.nFileSizeHigh) << 32) | m_data.nFileSizeLow;
}

void ReadFoldersOnPath(const char* folderPath) {
    const CString path(folderPath);
    const int length = path.GetLength();
    if (length < 3 || path[1] != ':') return;  // drive paths only
    for (int i = 2; i < length; i = NextCharIndex(path, i)) {
        const bool last = NextCharIndex(path, i) >= length;
        if (path[i] != '\\' && !last) continue;
        CString folder = path.Left(i + 1);
        if (path[i] != '\\') folder += '\\';
        WIN32_FIND_DATAA entry;
        CFindHandle listing(::FindFirstFileA(folder + "*", &entry));
    }
}
