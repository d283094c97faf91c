/*
 * Turns the text of the box into a base folder and a list of names, and turns each stored name
 * back into a full path. ParseText splits at semicolons and takes the base folder from the first
 * name; ExpandName replaces wildcards by matching files, and AddName stores what results.
 * GetNextPath joins a relative name to the base folder again, so names and base folder belong
 * together and are rebuilt together.
 */
#include "widgets/PathText.h"

#include "framework/FileFind.h"

#include <cstring>

namespace {

bool IsWhite(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r'; }

// White space is never a trail byte of the code page, so these step byte by byte.
int SkipSeparators(const char* text, int i) {
    while (text[i] && (text[i] == ';' || IsWhite(text[i]))) ++i;
    return i;
}

// Index of the next ";" at or after i (whole characters only), or of the end.
int FindSeparator(const char* text, int i) {
    while (text[i] && text[i] != ';') i = NextCharIndex(text, i);
    return text[i] ? i : static_cast<int>(std::strlen(text));
}

// Needed because the search for a semicolon leaves the blanks before it in the name: "a.txt ;
// b.txt" yields "a.txt".
CString TrimWhiteEnd(const char* text, int length) {
    while (length > 0 && IsWhite(text[length - 1])) --length;
    return CString(text, length);
}

}  // namespace

namespace pathtext {

CString FullPath(const char* name) {
    char buffer[MAX_PATH];
    DWORD length = ::GetFullPathNameA(name && *name ? name : ".", MAX_PATH, buffer, nullptr);
    // A result of MAX_PATH or more is the size the system would need, not a length written, so the
    // buffer must not be read then.
    if (length == 0 || length >= MAX_PATH) return CString();
    return CString(buffer, static_cast<int>(length));
}

// Splits without touching the disk, and the parts joined give the path again. "C:\docs\a.b.txt"
// gives "C:", "\docs\", "a.b" and ".txt". Any output pointer may be null.
void SplitPath(const char* path, CString* drive, CString* dir, CString* fname, CString* ext) {
    if (!path) path = "";
    int start = 0;
    if (path[0] && !IsLeadByteAt(path, 0) && path[1] == ':') start = 2;
    int dirEnd = start;  // just after the last separator
    int dot = -1;        // last "." after the directory
    for (int i = start; path[i]; i = NextCharIndex(path, i)) {
        // A lead byte starts a two-byte character whose second byte may equal a backslash;
        // stepping by whole characters keeps it from counting as a separator.
        if (IsLeadByteAt(path, i)) continue;
        if (path[i] == '\\' || path[i] == '/') {
            dirEnd = i + 1;
            // A dot in a folder name is no extension: "v1.2\readme" has an empty one.
            dot = -1;
        } else if (path[i] == '.') {
            dot = i;
        }
    }
    int length = static_cast<int>(std::strlen(path));
    int nameEnd = dot >= 0 ? dot : length;
    if (drive) *drive = CString(path, start);
    if (dir) *dir = CString(path + start, dirEnd - start);
    if (fname) *fname = CString(path + dirEnd, nameEnd - dirEnd);
    if (ext) *ext = CString(path + nameEnd, length - nameEnd);
}

bool IsAbsoluteName(const char* name) {
    if (!name || !*name) return false;
    return name[0] == '\\' || (name[1] == ':');
}

bool IsShortcutName(const char* name) {
    size_t length = name ? std::strlen(name) : 0;
    if (length < 4) return false;
    CString tail(name + length - 4);
    return tail.CompareNoCase(".lnk") == 0 || tail.CompareNoCase(".pif") == 0;
}

bool IsShortcutToFollow(const char* path, DWORD flags) {
    return (flags & FEF_OPEN) && !(flags & FEF_KEEPLINKS) && IsShortcutName(path);
}

int FolderLength(const char* path) {
    CString drive, dir;
    SplitPath(path, &drive, &dir, nullptr, nullptr);
    return drive.GetLength() + dir.GetLength();
}

}  // namespace pathtext

void CPathNames::ParseText(const char* text, DWORD flags) {
    m_strBaseFolder.Empty();
    m_lstNames.RemoveAll();
    if (!text || !*text) return;
    int i = SkipSeparators(text, 0);
    if (!text[i]) return;
    int end = FindSeparator(text, i);
    CString first = TrimWhiteEnd(text + i, end - i);
    bool more = text[end] == ';';

    if (flags & FEF_FOLDER) {
        CString path = pathtext::FullPath(first);
        if (path.IsEmpty()) path = first;  // too long for the system's buffer: kept as written
        if (flags & FEF_ENDSLASH) {
            // Length 3 spares a drive root: "C:\" without its backslash would mean the current
            // folder of that drive.
            if (!EndsWithChar(path, '\\')) path += '\\';
        } else if (EndsWithChar(path, '\\') && path.GetLength() != 3) {
            path = path.Left(path.GetLength() - 1);
        }
        AddName(path, flags);
        return;
    }

    CString drive, dir, fname, ext;
    pathtext::SplitPath(first, &drive, &dir, &fname, &ext);
    // The first name sets the folder for all later relative ones: "C:\a\x.txt; y.txt" gives the
    // base "C:\a\" and, with FEF_MULTI, the names "x.txt" and "y.txt".
    m_strBaseFolder = drive + dir;
    ExpandName(fname + ext, flags);

    if (!(flags & FEF_MULTI)) return;
    // True only when text[end] is a semicolon, so the scan from end + 1 cannot start beyond the
    // terminator.
    while (more) {
        i = SkipSeparators(text, end + 1);
        if (!text[i]) break;
        end = FindSeparator(text, i);
        ExpandName(TrimWhiteEnd(text + i, end - i), flags);
        more = text[end] == ';';
    }
}

// A pattern without a matching file adds nothing, and folders are skipped. Without FEF_MULTI the
// first matching file is taken alone.
void CPathNames::ExpandName(const CString& name, DWORD flags) {
    if (!(flags & FEF_WILDCARDS) || name.FindOneOf("*?") < 0) {
        AddName(name, flags);
        return;
    }
    CString pattern = pathtext::IsAbsoluteName(name) ? name : m_strBaseFolder + name;
    CString full = pathtext::FullPath(pattern);
    if (!full.IsEmpty()) pattern = full;
    CFileFind finder;
    for (bool found = finder.FindFile(pattern); found; found = finder.FindNextFile()) {
        if (finder.IsDirectory()) continue;
        AddName(finder.GetFilePath(), flags);
        if (!(flags & FEF_MULTI)) break;
    }
}

void CPathNames::AddName(CString name, DWORD flags) {
    FollowShortcut(name, flags);
    int n = m_strBaseFolder.GetLength();
    // Follows the shortcut first so that a target's path is shortened too. The comparison is
    // exact: with base "C:\a\", "C:\a\x.txt" is stored as "x.txt", while "c:\a\x.txt" stays whole;
    // GetNextPath accepts both forms.
    if (n > 0 && name.GetLength() >= n && std::memcmp(name.GetString(), m_strBaseFolder.GetString(), n) == 0)
        name = name.Mid(n);
    m_lstNames.AddTail(name);
}

// Moves pos on to the next name; a null pos gives an empty string.
CString CPathNames::GetNextPath(POSITION& pos, DWORD flags) const {
    if (!pos) return CString();
    CString name = m_lstNames.GetNext(pos);
    // Every relative name is taken from the base folder, a one-character name too.
    if (name.IsEmpty())
        name = m_strBaseFolder;
    else if (!pathtext::IsAbsoluteName(name))
        name = m_strBaseFolder + name;
    CString path = pathtext::FullPath(name);
    if (path.IsEmpty()) path = name;
    // Here the name has its folder in front, so a shortcut stored by its bare name is looked up in
    // the base folder.
    FollowShortcut(path, flags);
    return path;
}

void CPathNames::FollowShortcut(CString& path, DWORD flags) const {
    if (pathtext::IsShortcutToFollow(path, flags)) m_resolveShortcut(path);
}
