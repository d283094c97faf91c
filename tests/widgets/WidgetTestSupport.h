// Helpers of the widget tests: a temporary folder tree, a 32-bit canvas whose pixels can
// be read back and saved, a parent window that records the path box's notifications, and
// a modal observer with a watchdog that cancels a dialog the test failed to answer.
#pragma once

#include "framework/ModalHook.h"
#include "framework/String.h"
#include "framework/Window.h"
#include "widgets/FileEditCtrl.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace zkw {

// A fresh folder under the temporary folder (or the given parent), removed with everything
// in it.
class TempFolder {
public:
    explicit TempFolder(const char* parent = nullptr);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const CString& Path() const { return m_path; }  // no final backslash
    CString operator/(const char* relative) const { return m_path + "\\" + relative; }
    CString MakeFile(const char* relative, const char* content = "x") const;
    CString MakeFolder(const char* relative) const;

private:
    CString m_path;
};

// Makes a shortcut file at linkPath that points at target.
bool MakeShortcut(const char* linkPath, const char* target);

// A top-down 32-bit DIB section selected into a memory context.
class Canvas {
public:
    Canvas(int width, int height, COLORREF fill = RGB(255, 255, 255));
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    HDC dc() const { return m_dc; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    COLORREF Pixel(int x, int y) const;
    void Fill(COLORREF colour);
    // Number of pixels of the colour in row y.
    int CountInRow(int y, COLORREF colour) const;
    int Count(COLORREF colour) const;
    // Saves the picture as a BMP under the pictures folder (ZK_PICTURES or ./pictures).
    bool Save(const char* name) const;

private:
    int m_width, m_height;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    DWORD* m_bits = nullptr;
};

// A visible top-level window for the widgets under test.
class TestWindow : public CWnd {
public:
    explicit TestWindow(int width = 400, int height = 200);
};

// A parent that records FEN_* notifications and answers them as told.
class NotifyParent : public CWnd {
public:
    struct Record {
        UINT code;
        bool hadText;
        CString text;
    };
    NotifyParent();
    std::vector<Record> records;
    bool cancelBrowse = false;
    const char* filterToHand = nullptr;  // handed over (malloc'ed copy) in FEN_BEFOREBROWSE
    LRESULT dropResult = 0;
    int Count(UINT code) const;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// Runs a function for every modal dialog; cancels whatever is still open after the
// watchdog's time so a test fails instead of hanging.
class DialogScript : public IModalObserver {
public:
    explicit DialogScript(std::function<void(HWND, UINT)> onDialog, int watchdogMs = 20000);
    ~DialogScript() override;
    bool OnMessageBox(HWND, const char* text, const char*, UINT, int* result) override;
    void OnModalDialog(HWND dialog, UINT id) override;
    std::vector<UINT> seen;
    bool WatchdogFired() const { return m_fired.load(); }

private:
    std::function<void(HWND, UINT)> m_onDialog;
    IModalObserver* m_previous;
    DWORD m_uiThread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_fired{false};
    std::thread m_watchdog;
};

// Text of a dialog item.
CString ItemText(HWND dialog, int id);
// The first descendant window of a class.
HWND FindDescendant(HWND parent, const char* className);
// Presses the dialog's button without leaving the modal loop of the caller.
void PostClick(HWND dialog, int id);

}  // namespace zkw
