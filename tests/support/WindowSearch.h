// Finding the windows a test drives: a descendant of a window by its class and control ID,
// and what a tree among them shows selected.
#pragma once

#include <windows.h>

#include <string>

// The first descendant of parent whose class is className (case does not matter) and whose
// control ID is id (-1: any ID); null when there is none.
HWND FindDescendant(HWND parent, const char* className, int id = -1);
// The text of the selected item of the first tree view below window; empty when there is
// no tree or nothing is selected.
std::string SelectedTreeText(HWND window);
