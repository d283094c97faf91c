// CWnd: a window handle with a C++ object behind it. Messages of windows that we create or
// subclass reach the object's one WindowProc switch; Default() hands the current message on
// to the window's previous procedure. Wrappers made with Attach only borrow the handle.
#pragma once

#include "framework/String.h"

#include <windows.h>

#include <memory>

class CWnd {
public:
    CWnd() noexcept = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const noexcept { return m_hWnd; }
    operator HWND() const noexcept { return m_hWnd; }

    // Borrowing: no message routing, the window is not destroyed with the object.
    void Attach(HWND hwnd) noexcept;
    HWND Detach() noexcept;

    // Routing: the window's messages go to WindowProc until the window is destroyed.
    bool SubclassWindow(HWND hwnd);
    bool SubclassDlgItem(UINT id, HWND parent);
    bool IsRouted() const noexcept { return m_previousProc != nullptr; }

    // Creates a window of a registered class (system or our own) whose messages are routed
    // here from WM_NCCREATE on. A null class name uses the framework's own window class.
    bool CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, const RECT& rect,
                  HWND parent, UINT idOrMenu);
    bool DestroyWindow();

    // The object that routes the window's messages, if any.
    static CWnd* FromHandlePermanent(HWND hwnd);

    // Deletes the object now or, while one of its messages is still being handled further up
    // this thread's stack (a modal loop inside that handler let its owner destroy it), as
    // soon as that handler has returned. Owners delete window objects through CWndPtr.
    static void DeleteWhenUnused(CWnd* object) noexcept;

    // Convenience forwards.
    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageA(m_hWnd, msg, wParam, lParam);
    }
    BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::PostMessageA(m_hWnd, msg, wParam, lParam);
    }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    HWND GetParent() const { return ::GetParent(m_hWnd); }
    void SetWindowText(const char* text) { ::SetWindowTextA(m_hWnd, text ? text : ""); }
    void GetWindowText(CString& text) const;
    CString GetWindowText() const;
    void SetDlgItemText(int id, const char* text) { ::SetDlgItemTextA(m_hWnd, id, text ? text : ""); }
    CString GetDlgItemText(int id) const;
    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
    void GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
    void MoveWindow(int x, int y, int width, int height, bool repaint = true) {
        ::MoveWindow(m_hWnd, x, y, width, height, repaint);
    }
    void MoveWindow(const RECT& rect, bool repaint = true) {
        MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
    }
    bool ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd) != FALSE; }
    bool EnableWindow(bool enable = true) { return ::EnableWindow(m_hWnd, enable) != FALSE; }
    bool IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd) != FALSE; }
    bool IsWindowVisible() const { return ::IsWindowVisible(m_hWnd) != FALSE; }
    bool IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
    void Invalidate(bool erase = true) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    void SetFont(HFONT font, bool redraw = true) { SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw); }
    HFONT GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse) { return ::SetTimer(m_hWnd, id, elapse, nullptr); }
    bool KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id) != FALSE; }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrA(m_hWnd, GWL_STYLE)); }
    // Changes style bits; with swpFlags non-zero the frame is recalculated with SetWindowPos.
    bool ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
    HWND SetFocus() { return ::SetFocus(m_hWnd); }
    void ScreenToClient(POINT* point) const { ::ScreenToClient(m_hWnd, point); }
    void ScreenToClient(RECT* rect) const;
    void ClientToScreen(POINT* point) const { ::ClientToScreen(m_hWnd, point); }
    void ClientToScreen(RECT* rect) const;
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

protected:
    // The one message switch of a class. Overrides handle what they need and pass the rest
    // to their base class's WindowProc; the base ends in Default().
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // The current message, handed to the previous window procedure (or DefWindowProc); it
    // is also the result of a handler that throws.
    LRESULT Default();
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // Called after the last message (WM_NCDESTROY), once no message of the object is being
    // handled any more; m_hWnd is already null.
    virtual void PostNcDestroy() {}

    // While it lives, the first window created on this thread is routed to the object
    // before its first message (a CBT hook, removed once it has fired). CreateEx and
    // CDialog create their windows in one; the object must have no window yet.
    class CCreationScope {
    public:
        explicit CCreationScope(CWnd& object);
        ~CCreationScope();
        CCreationScope(const CCreationScope&) = delete;
        CCreationScope& operator=(const CCreationScope&) = delete;
        bool IsArmed() const noexcept { return m_armed; }

    private:
        friend class CWnd;
        CCreationScope* m_outer;    // the scope further up this thread's stack
        CWnd* m_object = nullptr;   // until its window is routed
        HHOOK m_hook = nullptr;     // until it has fired
        bool m_armed = false;       // the hook was set
    };

private:
    static LRESULT CALLBACK RoutedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam);
    // The innermost creation scope of this thread.
    static thread_local CCreationScope* t_creationScope;
    static const char* OwnClassName();
    void Route(HWND hwnd, WNDPROC previous);
    void Unroute();

    WNDPROC m_previousProc = nullptr;

    // After the outermost handler of the object has returned: PostNcDestroy, or the delete
    // that was asked for meanwhile.
    void FinishDispatch();

    struct CurrentMessage {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        bool defaulted;         // Default() has run for it
        LRESULT defaultResult;  // and gave this
    };
    CurrentMessage m_current{};
    bool m_destroyWithObject = false;  // created by CreateEx: the object's end destroys it
    int m_nDispatchDepth = 0;          // messages of the object being handled on the stack
    bool m_bNcDestroyPending = false;  // WM_NCDESTROY came; PostNcDestroy waits for depth 0
    bool m_bDeletePending = false;     // DeleteWhenUnused came while depth was above 0
};

// The owner of a window object: deletes it through CWnd::DeleteWhenUnused.
struct CWndDeleter {
    void operator()(CWnd* object) const noexcept { CWnd::DeleteWhenUnused(object); }
};
template <class T>
using CWndPtr = std::unique_ptr<T, CWndDeleter>;
