/*
 * Runs a message window on a thread of its own and prints or answers what the upload client sends
 * to it. Start launches the thread and blocks until window creation has been tried. Notifications
 * then pass from the window procedure to one handler, whose return value is the sender's answer.
 * The destructor asks the loop to end and joins the thread.
 */
#include "SendPanel.h"

#include "engine/ReplaceQuery.h"
#include "engine/UploadNotify.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr UINT WM_PANEL_QUIT = WM_APP + 1;
}

CSendPanel::CSendPanel(const char* serverPath, int answer) : m_strServerPath(serverPath), m_nAnswer(answer) {}

CSendPanel::~CSendPanel() {
    if (m_thread.joinable()) {
        // Posted rather than destroyed directly, because a window can be destroyed only by the
        // thread that created it.
        PostMessage(WM_PANEL_QUIT);
        m_thread.join();
    }
}

bool CSendPanel::Start() {
    m_thread = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> lock(m_lock);
    m_ready.wait(lock, [this] { return m_bStarted; });
    return m_hWnd != nullptr;
}

void CSendPanel::Run() {
    // Created here and not in Start, since messages go to the queue of the creating thread, which
    // must run the loop below.
    bool created = CreateEx(0, nullptr, "zelkor-send", WS_OVERLAPPED, RECT{0, 0, 10, 10}, nullptr, 0);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set even when creation failed, or Start would wait for ever.
        m_bStarted = true;
    }
    m_ready.notify_all();
    if (!created) return;
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}

LRESULT CSendPanel::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_UPLOAD_NOTIFY:
        return OnUploadNotify(wParam, lParam);
    case WM_PANEL_QUIT:
        DestroyWindow();
        ::PostQuitMessage(0);
        return 0;
    default:
        return CWnd::WindowProc(msg, wParam, lParam);
    }
}

LRESULT CSendPanel::OnUploadNotify(WPARAM code, LPARAM value) {
    switch (code) {
    case UPN_GETSERVERPATH: {
        if (!value) return -1;
        char* buffer = reinterpret_cast<char*>(value);
        int length = m_strServerPath.GetLength();
        // Leaves room for the terminator: a path exactly as long as the buffer loses its last
        // character.
        if (length >= UPLOAD_SERVER_PATH_BUFFER) length = UPLOAD_SERVER_PATH_BUFFER - 1;
        std::memcpy(buffer, m_strServerPath.GetString(), static_cast<size_t>(length));
        buffer[length] = '\0';
        std::printf("path %s\n", buffer);
        break;
    }
    case UPN_ASKREPLACE: {
        if (!value) return -1;
        const ReplaceQuery* query = reinterpret_cast<const ReplaceQuery*>(value);
        std::printf("exists %.259s: local %d bytes, server %d bytes; answer %d\n", query->szName,
                    static_cast<int>(query->nLocalSize), static_cast<int>(query->nServerSize), m_nAnswer);
        std::fflush(stdout);
        return m_nAnswer;
    }
    case UPN_BLOCKSENT:
        std::printf("block %d\n", static_cast<int>(value));
        break;
    case UPN_SERVERSTATUS:
        std::printf("server status %d\n", static_cast<int>(value));
        break;
    default:
        std::printf("notify %u %d\n", static_cast<unsigned>(code), static_cast<int>(value));
        break;
    }
    std::fflush(stdout);
    return 0;
}
