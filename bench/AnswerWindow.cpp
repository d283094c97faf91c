/*
 * Start launches Run on a new thread, which creates the window there, because a window's messages
 * go to the thread that created it, and then pumps them into WindowProc. m_lock and m_ready tell
 * Start when that attempt is over. The destructor posts a quit message, which ends the loop, and
 * then joins the thread.
 */
#include "bench/AnswerWindow.h"

#include "engine/UploadNotify.h"

#include <cstring>

namespace bench {

namespace {
constexpr UINT WM_ANSWER_QUIT = WM_APP + 1;
}

CAnswerWindow::~CAnswerWindow() {
    if (!m_thread.joinable()) return;
    if (m_hWnd) PostMessage(WM_ANSWER_QUIT);
    m_thread.join();
}

bool CAnswerWindow::Start() {
    m_thread = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> lock(m_lock);
    // The flag covers both a notification sent before this wait begins and a spurious wakeup.
    m_ready.wait(lock, [this] { return m_bStarted; });
    return m_hWnd != nullptr;
}

void CAnswerWindow::Run() {
    const bool created = CreateEx(0, nullptr, "answer", WS_OVERLAPPED, RECT{0, 0, 10, 10}, nullptr, 0);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStarted = true;
    }
    m_ready.notify_all();
    if (!created) return;
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) ::DispatchMessageA(&msg);
}

LRESULT CAnswerWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_UPLOAD_NOTIFY) {
        if (wParam == UPN_GETSERVERPATH && lParam) {
            // Caps the copy at one less than the buffer size, leaving room for the terminating
            // NUL.
            const int length = m_strServerPath.GetLength() < UPLOAD_SERVER_PATH_BUFFER - 1
                                   ? m_strServerPath.GetLength()
                                   : UPLOAD_SERVER_PATH_BUFFER - 1;
            std::memcpy(reinterpret_cast<char*>(lParam), m_strServerPath.GetString(), static_cast<size_t>(length));
            reinterpret_cast<char*>(lParam)[length] = '\0';
        }
        return 0;
    }
    if (msg == WM_ANSWER_QUIT) {
        DestroyWindow();
        ::PostQuitMessage(0);
        return 0;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
}

}  // namespace bench
