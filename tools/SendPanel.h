// CSendPanel: the upload panel of zelkor-send. A hidden window on its own thread with its
// own message loop, so the client on the main thread reaches it with SendMessage as it
// reaches the real panel. It answers the destination path and the replace question and
// prints every notification on standard output.
#pragma once

#include "framework/String.h"
#include "framework/Window.h"

#include <condition_variable>
#include <mutex>
#include <thread>

class CSendPanel : public CWnd {
public:
    // answer: what UPN_ASKREPLACE returns (a ReplaceAnswer).
    CSendPanel(const char* serverPath, int answer);
    ~CSendPanel() override;
    // Starts the panel's thread and waits for its window; false when it could not be made.
    bool Start();

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Run();
    LRESULT OnUploadNotify(WPARAM code, LPARAM value);

    CString m_strServerPath;
    int m_nAnswer;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_ready;
    bool m_bStarted = false;
};
