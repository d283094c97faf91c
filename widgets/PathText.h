// The path box's text and the name list built from it. The text holds names separated
// by ";" (white space around them ignored); in file mode the first name gives the base
// folder and later names are absolute or relative to it, in folder mode only the first
// name counts. Everything here is plain string and path logic, without a window or COM
// (its owner hands in the shortcut resolver), and steps over double-byte characters so a
// trail byte 0x5C is never a separator.
#pragma once

#include "framework/StringList.h"
#include "widgets/FileEditFlags.h"

// Replaces path by the target of the shortcut file it names; on failure path is unchanged.
using ShortcutResolver = BOOL (*)(CString& path);

class CPathNames {
public:
    // Shortcut names are resolved through resolveShortcut in open mode without FEF_KEEPLINKS.
    explicit CPathNames(ShortcutResolver resolveShortcut) noexcept : m_resolveShortcut(resolveShortcut) {}

    // Rebuilds the list and the base folder from text under the mode flags.
    void ParseText(const char* text, DWORD flags);
    // Stores one name of the text, expanding wildcards under FEF_WILDCARDS.
    void ExpandName(const CString& name, DWORD flags);
    // Stores one name, resolving shortcuts in open mode, relative to the base folder.
    void AddName(CString name, DWORD flags);

    POSITION GetFirstPathPos() const noexcept { return m_lstNames.GetHeadPosition(); }
    // The full path of the entry at pos; pos moves on (null after the last).
    CString GetNextPath(POSITION& pos, DWORD flags) const;

    CStringList m_lstNames{10};
    CString m_strBaseFolder;

private:
    // Resolves path in place when flags and its name make it a shortcut to follow.
    void FollowShortcut(CString& path, DWORD flags) const;

    ShortcutResolver m_resolveShortcut;
};

// Path helpers, double-byte aware.
namespace pathtext {
// Full path through the system (260 bytes); empty when it does not fit or fails.
CString FullPath(const char* name);
// Drive ("C:"), directory (with its final separator), file name and extension (with its dot).
void SplitPath(const char* path, CString* drive, CString* dir, CString* fname, CString* ext);
// Begins with a backslash, or has ":" as its second character.
bool IsAbsoluteName(const char* name);
// Ends with ".lnk" or ".pif" in any case.
bool IsShortcutName(const char* name);
// A shortcut name that open mode without FEF_KEEPLINKS replaces by its target.
bool IsShortcutToFollow(const char* path, DWORD flags);
// Length of the drive and directory parts of a path.
int FolderLength(const char* path);
}  // namespace pathtext
