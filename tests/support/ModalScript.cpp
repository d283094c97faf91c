/*
 * Answers message boxes and dialogs for a test through the modal observer, with a watchdog thread
 * behind it for dialogs that stay open. CModalScript restores the observer it replaced, so nested
 * scripts must end in reverse order. CDialogWatchdog works apart from the observer and posts
 * cancel commands to the windows of the thread that created it.
 */
#include "ModalScript.h"

CModalScript::CModalScript() : m_previous(SetModalObserver(this)) {}

CModalScript::~CModalScript() { SetModalObserver(m_previous); }

std::vector<std::string> CModalScript::Texts() const {
    std::vector<std::string> texts;
    for (const ShownBox& box : boxes) texts.push_back(box.text);
    return texts;
}

bool CModalScript::OnMessageBox(HWND, const char* text, const char* caption, UINT type, int* result) {
    boxes.push_back({text ? text : "", caption ? caption : "", type});
    if (!answerBoxes) return false;
    *result = boxAnswer;
    return true;
}

void CModalScript::OnModalDialog(HWND dialog, UINT templateId) {
    dialogs.push_back(templateId);
    if (onDialog) {
        onDialog(dialog, templateId);
    } else {
        ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    }
}

namespace {

BOOL CALLBACK CancelOne(HWND window, LPARAM) {
    // The owner of an open modal dialog is normally disabled, so the innermost dialog is cancelled
    // first and its owner in a later round.
    if (::IsWindowVisible(window) && ::IsWindowEnabled(window))
        ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return TRUE;
}

}  // namespace

CDialogWatchdog::CDialogWatchdog(DWORD ms)
    : m_thread(::GetCurrentThreadId()), m_stop(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    m_watcher = std::thread([this, ms] { Watch(ms); });
}

CDialogWatchdog::~CDialogWatchdog() {
    ::SetEvent(m_stop.get());
    // Watch uses the members, so the thread must have ended before they are destroyed.
    m_watcher.join();
}

void CDialogWatchdog::Watch(DWORD ms) {
    // With ms at 20000 the rounds come after about 20, 21 and 22 seconds; setting m_stop ends the
    // wait at once.
    for (DWORD wait = ms; ::WaitForSingleObject(m_stop.get(), wait) == WAIT_TIMEOUT; wait = 1000) {
        m_fired = true;
        ::EnumThreadWindows(m_thread, &CancelOne, 0);
    }
}
