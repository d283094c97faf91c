// Pictures of the host window as it shows on screen, for the demo and the README.
#pragma once

#include <windows.h>

#include <string>

// Saves the window with every visible window of its thread that lies above it (a dialog
// asking a question, say) as a 24-bit BMP file. Returns false when it could not.
bool SaveWindowPicture(HWND window, const std::string& path);
// Saves the picture and prints "snapshot saved "PATH"" or "snapshot failed "PATH"".
void PrintSnapshot(HWND window, const std::string& path);
