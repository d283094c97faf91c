// Driving the panel in the host window as a person would: its path box, browse button,
// list and buttons, found among the window's children by control ID and class. Each
// prints one line (or one per row or button) with what it did or saw.
#pragma once

#include <string>

// Puts text into the path box (control 201).
void SetPathText(const std::string& text);
// Presses the path box's browse button.
void PressBrowse();
// Selects a list row. Numbers are read only when their window is there.
void SelectRow(const std::string& row);
// Sends a context menu command to the panel.
void SendMenuCommand(const std::string& id);
// Every list row: name, size, status; then the count.
void PrintRows();
// The upload-type radio buttons: visible, checked, caption.
void PrintButtons();
// The colour of the panel's client area at (x, y), as painted on screen.
void PrintPixel(const std::string& x, const std::string& y);
