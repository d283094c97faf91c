// CAnswerWindow: the benchmark's stand-in for the panel. A hidden window on a thread of its
// own with its own message loop; it answers every WM_UPLOAD_NOTIFY at once (the destination
// path into its buffer, 0 for everything else), so a sender on another thread pays what a
// sent message itself costs and nothing more.
#pragma once

#include "framework/String.h"
#include "framework/Window.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace bench {

class CAnswerWindow : public CWnd {
public:
    explicit CAnswerWindow(const char* serverPath) : m_strServerPath(serverPath) {}
    ~CAnswerWindow() override;
    // Starts the thread and waits for its window; false when it could not be made.
    bool Start();

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Run();

    CString m_strServerPath;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_ready;
    bool m_bStarted = false;
};

}  // namespace bench
