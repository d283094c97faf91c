/*
 * Creates, fills and removes folders for tests through ANSI file calls. The constructor tries
 * numbered names until one is new, Write and MakeFile have missing parents made by MakeFolder, and
 * the destructor passes the path to RemoveTree. Relative paths are cut only where NextSeparator
 * finds a real backslash. Paths are returned even when a file call fails, so a test learns of that
 * from its own checks.
 */
#include "TempFolder.h"

#include "framework/Handles.h"

#include <windows.h>

#include <cstdio>

namespace {

const long long kWrittenUpTo = 1 << 20;

// Offset of the next backslash at or after start that is not a trail byte; npos if none.
size_t NextSeparator(const std::string& path, size_t start) {
    // start must be the first byte of a character, or lead and trail bytes would be mixed up.
    for (size_t i = start; i < path.size(); ++i) {
        const BYTE c = static_cast<BYTE>(path[i]);
        if (c == '\\') return i;
        // Skips the trail byte, which in code page 936 can equal a backslash: for the bytes 81 5C
        // 5C the result is index 2, not 1.
        if (::IsDBCSLeadByte(c) && i + 1 < path.size()) ++i;
    }
    return std::string::npos;
}

// Scans from the front, since a byte seen from the end cannot be told from a trail byte.
// "a\b\c.txt" gives "a\b", and "c.txt" gives an empty string.
std::string ParentOf(const std::string& relative) {
    size_t last = std::string::npos;
    for (size_t at = NextSeparator(relative, 0); at != std::string::npos; at = NextSeparator(relative, at + 1))
        last = at;
    return last == std::string::npos ? std::string() : relative.substr(0, last);
}

}  // namespace

CTempFolder::CTempFolder(const char* parent) {
    // Shared by all objects of the process; the process ID in the name keeps test programs running
    // side by side apart.
    static LONG counter = 0;
    char base[MAX_PATH] = {};
    if (!parent) ::GetTempPathA(MAX_PATH, base);
    std::string root = parent ? parent : base;
    if (root.empty() || root.back() != '\\') root += '\\';
    for (;;) {
        char candidate[MAX_PATH];
        std::snprintf(candidate, sizeof candidate, "%szk%lu_%ld", root.c_str(), ::GetCurrentProcessId(),
                      ::InterlockedIncrement(&counter));
        // Creating the folder tests and claims the name in one step. A name already taken leads to
        // the next number, while any other error would only repeat and so ends the loop.
        if (::CreateDirectoryA(candidate, nullptr)) {
            char full[MAX_PATH] = {};
            // The temporary path may hold short 8.3 names. A result of 0 is a failure and one of
            // MAX_PATH or more means the buffer was too small; candidate is kept in both cases.
            const DWORD n = ::GetLongPathNameA(candidate, full, MAX_PATH);
            m_path = (n > 0 && n < MAX_PATH) ? full : candidate;
            return;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            m_path = candidate;  // the test's own checks then fail on the missing folder
            return;
        }
    }
}

CTempFolder::~CTempFolder() { RemoveTree(m_path); }

std::string CTempFolder::MakeFolder(const std::string& relative) const {
    size_t start = 0;
    for (;;) {
        const size_t at = NextSeparator(relative, start);
        // Each round takes a longer prefix: "a\b" makes "a" and then "a\b", where npos takes the
        // whole string. Levels that exist already just fail to be created.
        const std::string level = relative.substr(0, at);
        // Equal positions mean an empty level, as from a leading or doubled backslash.
        if (at != start) ::CreateDirectoryA((*this / level).c_str(), nullptr);
        if (at == std::string::npos) return *this / relative;
        start = at + 1;
    }
}

std::string CTempFolder::Write(const std::string& relative, const std::string& content) const {
    const std::string folder = ParentOf(relative);
    if (!folder.empty()) MakeFolder(folder);
    const std::string path = *this / relative;
    CFileHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // CREATE_ALWAYS has already left an empty file, so empty content needs no write.
    if (file && !content.empty())
        ::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    return path;
}

std::string CTempFolder::MakeFile(const std::string& relative, long long size) const {
    // The limit itself is still written: 1048576 bytes are filled with 'x', 1048577 take the path
    // below.
    if (size <= kWrittenUpTo) return Write(relative, std::string(static_cast<size_t>(size), 'x'));
    const std::string path = Write(relative, std::string());
    // Opens without sharing, which works because Write closed its own handle on return.
    CFileHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER end;
    end.QuadPart = size;
    // Moving the pointer does not change the length; SetEndOfFile then extends the file to that
    // position.
    if (file && ::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN)) ::SetEndOfFile(file.get());
    return path;
}

void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    {
        // The inner scope closes the search before RemoveDirectoryA, since an open search can keep
        // the folder from going.
        CFindHandle search(::FindFirstFileA((folder + "\\*").c_str(), &found));
        if (search) {
            do {
                const std::string name = found.cFileName;
                if (name == "." || name == "..") continue;
                const std::string child = folder + "\\" + name;
                // Subfolders are emptied first, as RemoveDirectoryA takes only empty ones. Files
                // lose their attributes first because DeleteFileA refuses read-only files.
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveTree(child);
                } else {
                    ::SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                    ::DeleteFileA(child.c_str());
                }
            } while (::FindNextFileA(search.get(), &found));
        }
    }
    ::RemoveDirectoryA(folder.c_str());
}

bool MakeUnreadSinceChanged(const std::string& folder) {
    // CreateFileA opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    CFileHandle handle(::CreateFileA(folder.c_str(), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME written;
    if (!handle || !::GetFileTime(handle.get(), nullptr, nullptr, &written)) return false;
    // Joins both halves into 64 bits so that the subtraction can borrow from the high half.
    ULARGE_INTEGER time{{written.dwLowDateTime, written.dwHighDateTime}};
    time.QuadPart -= 10ULL * 10000000ULL;  // ten seconds before the change, in 100 ns units
    const FILETIME accessed{time.LowPart, time.HighPart};
    // The null arguments leave the creation and write times alone: a folder written at 12:00:10
    // gets the access time 12:00:00.
    return ::SetFileTime(handle.get(), nullptr, &accessed, nullptr) != FALSE;
}
