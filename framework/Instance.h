// The module that holds the running code: the OCX when we live inside it, else the EXE.
// Window classes, dialog templates, icons and strings are looked up there.
#pragma once

#include <windows.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

inline HINSTANCE ModuleInstance() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }
