// CModalScript: the test's answer to every message box and modal dialog of the system
// while it lives (it installs itself and puts back the observer it found). Boxes are
// recorded and answered without being shown; dialogs are recorded and handed to onDialog,
// or cancelled when the test set none, so a dialog nobody expected never blocks a test.
#pragma once

#include "framework/Handles.h"
#include "framework/ModalHook.h"

#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

struct ShownBox {
    std::string text;
    std::string caption;
    UINT type;
};

class CModalScript : public IModalObserver {
public:
    CModalScript();
    ~CModalScript() override;
    CModalScript(const CModalScript&) = delete;
    CModalScript& operator=(const CModalScript&) = delete;

    bool answerBoxes = true;  // false: boxes are recorded and then shown for real
    int boxAnswer = IDOK;
    std::function<void(HWND dialog, UINT templateId)> onDialog;

    std::vector<ShownBox> boxes;
    std::vector<UINT> dialogs;
    std::vector<std::string> Texts() const;  // the boxes' texts in order

    bool OnMessageBox(HWND owner, const char* text, const char* caption, UINT type, int* result) override;
    void OnModalDialog(HWND dialog, UINT templateId) override;

private:
    IModalObserver* m_previous;
};

// Cancels every dialog still open on the creating thread after the given time (and then
// every second), so a test that failed to answer one fails instead of hanging.
class CDialogWatchdog {
public:
    explicit CDialogWatchdog(DWORD ms = 20000);
    ~CDialogWatchdog();
    CDialogWatchdog(const CDialogWatchdog&) = delete;
    CDialogWatchdog& operator=(const CDialogWatchdog&) = delete;
    bool Fired() const { return m_fired.load(); }

private:
    void Watch(DWORD ms);

    DWORD m_thread;
    CKernelHandle m_stop;
    std::atomic<bool> m_fired{false};
    std::thread m_watcher;
};
