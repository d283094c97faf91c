// Mode flags, face states, notification codes and image flags of the path box.
#pragma once

#include <windows.h>

// Mode flags (CFileEditCtrl::SetBoxFlags). Exactly one of FEF_FOLDER, FEF_OPEN, FEF_SAVE.
constexpr DWORD FEF_OPEN = 0x0001;       // open dialog: chosen files must exist
constexpr DWORD FEF_MULTI = 0x0002;      // several files (file mode only)
constexpr DWORD FEF_FOLDER = 0x0004;     // the button opens the folder picker
constexpr DWORD FEF_ENDSLASH = 0x0008;   // folder paths end with a backslash
constexpr DWORD FEF_BTNLEFT = 0x0010;    // button at the left of the text
constexpr DWORD FEF_BTNTIP = 0x0020;     // tooltip "Browse" on the button
constexpr DWORD FEF_TEXTTIP = 0x0040;    // tooltip on the text area
constexpr DWORD FEF_WILDCARDS = 0x0080;  // names with * or ? expand to the matching files
constexpr DWORD FEF_KEEPLINKS = 0x0100;  // shortcut files are taken as they are
constexpr DWORD FEF_FLAT = 0x0400;       // flat look until the mouse or the focus comes
constexpr DWORD FEF_FLATGRAY = 0x0800;   // with FEF_FLAT: grey picture while flat
constexpr DWORD FEF_SAVE = 0x1000;       // save dialog: asks before overwriting

// Face states of the browse button.
constexpr int FEB_UP = 1;
constexpr int FEB_DOWN = 2;
constexpr int FEB_DISABLED = 4;
constexpr int FEB_FLAT = 8;

// WM_NOTIFY codes sent to the box's parent with a FileEditNotify record.
constexpr UINT FEN_BEFOREBROWSE = 1;
constexpr UINT FEN_AFTERBROWSE = 2;
constexpr UINT FEN_DROPPED = 3;

// Button image flags: kind (given with the handle) and draw flags.
constexpr DWORD FEI_ICON = 0x001;
constexpr DWORD FEI_BITMAP = 0x002;
constexpr DWORD FEI_OWNED = 0x004;
constexpr DWORD FEI_KEYCOLOR = 0x010;
constexpr DWORD FEI_STRETCH = 0x020;
constexpr DWORD FEI_CENTER = 0x040;
constexpr DWORD FEI_EMBOSS = 0x080;
constexpr DWORD FEI_GRAY = 0x100;

// "No key colour set".
constexpr COLORREF FEI_NOKEYCOLOR = 0xFF000000;
