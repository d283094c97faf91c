// The two path services of the path box: a shortcut file replaced by the target stored
// in it, and a path cut back to its nearest existing folder.
#pragma once

#include "framework/String.h"

#include <windows.h>

// Replaces path by the target of the shortcut (.lnk/.pif) it names, without searching for
// a moved target. TRUE on success; on failure path is unchanged.
BOOL ResolveShortcut(CString& path);

// Cuts the path (a buffer of MAX_PATH bytes) back to its nearest existing folder, ended
// by a backslash; empties it when no folder on the path exists. TRUE when the path was
// an existing folder already.
BOOL TrimToExistingFolder(char* path);
