// Every message box and modal dialog of the system goes through here, so a test (or an
// automation host) can watch and answer them without a person at the screen.
#pragma once

#include <windows.h>

class IModalObserver {
public:
    virtual ~IModalObserver() = default;
    // Called before a message box is shown. Return true with *result set to answer it
    // without showing it; false lets the real box appear.
    virtual bool OnMessageBox(HWND owner, const char* text, const char* caption, UINT type, int* result) = 0;
    // Called from inside the dialog's own modal loop once it is initialised and visible.
    // The observer may read the dialog and answer it the way a person would (clicks, keys).
    virtual void OnModalDialog(HWND dialog, UINT templateId) = 0;
};

// Installs the observer (null removes it); returns the previous one.
IModalObserver* SetModalObserver(IModalObserver* observer);
IModalObserver* GetModalObserver();

// The one way to show a message box.
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type);
