// Finding the windows a test drives: a descendant of a window by its class and control ID.
#pragma once

#include <windows.h>

// The first descendant of parent whose class is className (case does not matter) and whose
// control ID is id (-1: any ID); null when there is none.
HWND FindDescendant(HWND parent, const char* className, int id = -1);
