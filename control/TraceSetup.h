// The trace's settings as an administrator writes them in the registry (RegistryKeys.h).
#pragma once

#include "framework/Trace.h"

#include <windows.h>

// The settings under root\key in the given view (0, or KEY_WOW64_64KEY); found: whether the
// key holds a Trace value at all.
CTraceSettings ReadTraceSettings(HKEY root, const wchar_t* key, REGSAM view, bool* found);

// Reads HKEY_LOCAL_MACHINE, else HKEY_CURRENT_USER, once per process, and sets the trace up.
void SetUpTraceOnce();
