// CFileFind: walks the entries that match a pattern such as C:\D\*.txt. FindFile makes
// the first match current, FindNextFile the next one; both return false when there is
// none. Paths of matches are the pattern's folder plus the entry's name.
#pragma once

#include "framework/Handles.h"
#include "framework/String.h"

class CFileFind {
public:
    bool FindFile(const char* pattern = "*.*");
    bool FindNextFile();
    void Close();

    CString GetFileName() const;
    CString GetFilePath() const;   // folder of the pattern + name
    CString GetRoot() const { return m_strRoot; }  // folder of the pattern, ends with a separator or is empty
    bool IsDirectory() const { return Has(FILE_ATTRIBUTE_DIRECTORY); }
    bool IsHidden() const { return Has(FILE_ATTRIBUTE_HIDDEN); }
    bool IsSystem() const { return Has(FILE_ATTRIBUTE_SYSTEM); }
    bool IsDots() const;  // "." or ".."
    long long GetLength() const;
    const WIN32_FIND_DATAA& GetFindData() const { return m_data; }

private:
    bool Has(DWORD attribute) const { return m_handle.valid() && (m_data.dwFileAttributes & attribute) != 0; }

    CFindHandle m_handle;
    WIN32_FIND_DATAA m_data{};
    CString m_strRoot;
};

// Reads every folder from the drive root down to folderPath (a full drive path) once, which
// brings each one's access time past its last change. Wine's folder picker, told to select
// a path, does not find a folder whose access time is older than its last change (its own
// reading of the path moves that time); after this it finds them all.
void ReadFoldersOnPath(const char* folderPath);
