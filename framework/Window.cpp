/*
 * Binds CWnd objects to window handles and sends each window's messages to its object. A window
 * gets routed either by SubclassWindow or, during CreateEx, by a thread hook that catches it
 * before its first message. RoutedProc then finds the object in the shared table and calls
 * WindowProc, whose fallback Default passes the message to the procedure the window had before.
 * WM_NCDESTROY ends the binding, and deleting the object waits until its outermost dispatch has
 * finished.
 */
#include "framework/Window.h"

#include "framework/Guard.h"
#include "framework/Instance.h"

#include <unordered_map>

namespace {

// Which object routes which window. Every routed message looks its object up here; a window
// property would cost a round trip to the wineserver per message under Wine, which made
// each message to a routed list or progress bar about twenty times dearer than to a bare one.
class CRouteTable {
public:
    // The lock covers the map only, not the life of the object returned.
    CWnd* Find(HWND hwnd) {
        ::AcquireSRWLockShared(&m_lock);
        auto found = m_routes.find(hwnd);
        CWnd* object = found == m_routes.end() ? nullptr : found->second;
        ::ReleaseSRWLockShared(&m_lock);
        return object;
    }
    void Add(HWND hwnd, CWnd* object) {
        ::AcquireSRWLockExclusive(&m_lock);
        m_routes[hwnd] = object;
        ::ReleaseSRWLockExclusive(&m_lock);
    }
    void Remove(HWND hwnd) {
        ::AcquireSRWLockExclusive(&m_lock);
        m_routes.erase(hwnd);
        ::ReleaseSRWLockExclusive(&m_lock);
    }

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
    std::unordered_map<HWND, CWnd*> m_routes;
};

CRouteTable& Routes() {
    // Built on first use, so it is ready even for a window made during static initialization.
    static CRouteTable table;
    return table;
}

}  // namespace

// Innermost creation in progress on this thread; per thread because the hook is too.
thread_local CWnd::CCreationScope* CWnd::t_creationScope = nullptr;

// Destroys a window made by CreateEx, but only unroutes one that was subclassed. Virtual calls
// made from here reach the CWnd versions, as the derived part is already gone.
CWnd::~CWnd() {
    if (!m_hWnd) return;
    if (m_destroyWithObject && ::IsWindow(m_hWnd)) {
        ::DestroyWindow(m_hWnd);  // WM_NCDESTROY unroutes
    } else if (IsRouted()) {
        Unroute();
    }
    m_hWnd = nullptr;
}

// Stores the handle without routing, so messages do not pass through this object.
void CWnd::Attach(HWND hwnd) noexcept { m_hWnd = hwnd; }

HWND CWnd::Detach() noexcept {
    HWND hwnd = m_hWnd;
    if (IsRouted()) Unroute();
    m_hWnd = nullptr;
    return hwnd;
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    return hwnd ? Routes().Find(hwnd) : nullptr;
}

// The table entry and previous procedure must be in place before the procedure is swapped, because
// RoutedProc needs both for the next message.
void CWnd::Route(HWND hwnd, WNDPROC previous) {
    m_hWnd = hwnd;
    m_previousProc = previous;
    Routes().Add(hwnd, this);
    ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::RoutedProc));
}

void CWnd::Unroute() {
    if (!m_previousProc) return;
    if (::IsWindow(m_hWnd)) ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previousProc));
    Routes().Remove(m_hWnd);
    // Null marks the object as unrouted and makes a second call do nothing.
    m_previousProc = nullptr;
}

bool CWnd::SubclassWindow(HWND hwnd) {
    // One object serves one window and one window has one object, so either side being taken is a
    // refusal.
    if (!hwnd || !::IsWindow(hwnd) || m_hWnd || FromHandlePermanent(hwnd)) return false;
    auto previous = reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(hwnd, GWLP_WNDPROC));
    if (!previous) return false;
    Route(hwnd, previous);
    return true;
}

bool CWnd::SubclassDlgItem(UINT id, HWND parent) { return SubclassWindow(::GetDlgItem(parent, static_cast<int>(id))); }

const char* CWnd::OwnClassName() {
    static const char name[] = "ZelkorWindow";
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    // Registers the class only when this module does not have it yet, so later calls just return
    // the name.
    if (!::GetClassInfoExA(ModuleInstance(), name, &existing)) {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hInstance = ModuleInstance();
        wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        // A system colour used as a class brush is given as its index plus one.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = name;
        ::RegisterClassExA(&wc);
    }
    return name;
}

LRESULT CALLBACK CWnd::CreationHook(int code, WPARAM wParam, LPARAM lParam) {
    CCreationScope* scope = t_creationScope;
    if (!scope) return ::CallNextHookEx(nullptr, code, wParam, lParam);
    HHOOK hook = scope->m_hook;
    if (code == HCBT_CREATEWND && scope->m_object) {
        HWND hwnd = reinterpret_cast<HWND>(wParam);
        CWnd* self = scope->m_object;
        // Cleared first, so windows created from within this one's creation are not routed to the
        // same object.
        scope->m_object = nullptr;
        // Only the first window is ours: the hook goes at once, so a modal dialog's loop
        // runs without it.
        ::UnhookWindowsHookEx(hook);
        scope->m_hook = nullptr;
        // HCBT_CREATEWND comes before WM_NCCREATE, so the object sees its window's messages from
        // that one on.
        self->Route(hwnd, reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(hwnd, GWLP_WNDPROC)));
    }
    return ::CallNextHookEx(hook, code, wParam, lParam);
}

CWnd::CCreationScope::CCreationScope(CWnd& object) : m_outer(t_creationScope) {
    m_hook = ::SetWindowsHookExA(WH_CBT, &CWnd::CreationHook, nullptr, ::GetCurrentThreadId());
    // Without a hook the scope stays unarmed and t_creationScope untouched; CreateEx checks this
    // and gives up.
    if (!m_hook) return;
    m_object = &object;
    m_armed = true;
    t_creationScope = this;
}

CWnd::CCreationScope::~CCreationScope() {
    if (!m_armed) return;
    // Still set only if no window reached the hook, for example when the class name was unknown.
    if (m_hook) ::UnhookWindowsHookEx(m_hook);
    // Brings back the enclosing scope when one creation runs inside another.
    t_creationScope = m_outer;
}

bool CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, const RECT& rect,
                    HWND parent, UINT idOrMenu) {
    if (m_hWnd) return false;
    HWND hwnd = nullptr;
    {
        CCreationScope routing(*this);
        if (!routing.IsArmed()) return false;
        hwnd = ::CreateWindowExA(exStyle, className ? className : OwnClassName(), windowName ? windowName : "",
                                 style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(idOrMenu)), ModuleInstance(), nullptr);
    }
    if (!hwnd) {
        m_hWnd = nullptr;  // a window routed and then refused at WM_NCCREATE is already gone
        m_previousProc = nullptr;
        return false;
    }
    // Set only after success; from here on the destructor also destroys the window.
    m_destroyWithObject = true;
    return true;
}

bool CWnd::DestroyWindow() {
    if (!m_hWnd) return false;
    return ::DestroyWindow(m_hWnd) != FALSE;
}

// Handlers can send further messages to the same window, so this may run nested. If one message's
// handler sends another, the depth goes 1, 2, 1, and only the return to 0 runs FinishDispatch.
LRESULT CALLBACK CWnd::RoutedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CWnd* self = FromHandlePermanent(hwnd);
    if (!self) return ::DefWindowProcA(hwnd, msg, wParam, lParam);
    ++self->m_nDispatchDepth;
    // Saved so that after a nested message the outer handler's Default still acts on its own
    // message.
    const CurrentMessage saved = self->m_current;
    self->m_current = {msg, wParam, lParam, false, 0};
    // A handler that throws gets the default handling of its message (once).
    const LRESULT result = RunGuarded([&] { return self->WindowProc(msg, wParam, lParam); },
                                      [&](GuardFailure) { return self->Default(); });
    self->m_current = saved;
    // Done after WindowProc, because the handler still needs the previous procedure. Unroute must
    // come before the handle is cleared, as it looks the window up by it.
    if (msg == WM_NCDESTROY) {
        self->Unroute();
        self->m_hWnd = nullptr;
        self->m_destroyWithObject = false;
        self->m_bNcDestroyPending = true;
    }
    if (--self->m_nDispatchDepth == 0) self->FinishDispatch();  // may delete the object
    return result;
}

void CWnd::FinishDispatch() {
    // A requested deletion wins over PostNcDestroy, which might delete the object a second time.
    if (m_bDeletePending) {
        m_bDeletePending = false;
        m_bNcDestroyPending = false;
        delete this;
        return;
    }
    if (m_bNcDestroyPending) {
        m_bNcDestroyPending = false;
        PostNcDestroy();  // may delete the object
    }
}

// Deletes at once when no message is being handled; otherwise the outermost RoutedProc does it, so
// handlers still running keep a valid object. The object must come from new.
void CWnd::DeleteWhenUnused(CWnd* object) noexcept {
    if (!object) return;
    if (object->m_nDispatchDepth > 0) {
        object->m_bDeletePending = true;
        return;
    }
    delete object;
}

LRESULT CWnd::WindowProc(UINT, WPARAM, LPARAM) { return Default(); }

LRESULT CWnd::Default() {
    // Runs the default handling once per message. If a handler calls Default and then throws, the
    // recovery in RoutedProc gets the stored result.
    if (m_current.defaulted) return m_current.defaultResult;
    m_current.defaultResult = DefWindowProc(m_current.msg, m_current.wParam, m_current.lParam);
    m_current.defaulted = true;
    return m_current.defaultResult;
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // CallWindowProcA is required because the stored value may be a special handle rather than a
    // plain function address.
    if (m_previousProc) return ::CallWindowProcA(m_previousProc, m_hWnd, msg, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, msg, wParam, lParam);
}

void CWnd::GetWindowText(CString& text) const {
    int length = ::GetWindowTextLengthA(m_hWnd);
    if (length <= 0) {
        text.Empty();
        return;
    }
    char* buffer = text.GetBuffer(length);
    int copied = ::GetWindowTextA(m_hWnd, buffer, length + 1);
    // The length reported beforehand can be larger than the real text, so the count actually
    // copied decides.
    text.ReleaseBuffer(copied > 0 ? copied : 0);
}

CString CWnd::GetWindowText() const {
    CString text;
    GetWindowText(text);
    return text;
}

CString CWnd::GetDlgItemText(int id) const {
    CString text;
    HWND item = ::GetDlgItem(m_hWnd, id);
    if (item) {
        CWnd borrowed;
        borrowed.Attach(item);
        borrowed.GetWindowText(text);
        // Lets go of the handle, which belongs to the dialog, before borrowed is destroyed.
        borrowed.Detach();
    }
    return text;
}

bool CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
    DWORD style = GetStyle();
    // Bits in both masks end up set, as add is applied last: style 5 with remove 1 and add 2
    // becomes 6.
    DWORD changed = (style & ~remove) | add;
    if (changed == style) return false;
    ::SetWindowLongPtrA(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
    // Some style changes, such as borders, show only after SetWindowPos with SWP_FRAMECHANGED.
    if (swpFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    return true;
}

// RECT stores left, top, right, bottom in sequence, so each corner can be converted as a POINT.
void CWnd::ScreenToClient(RECT* rect) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&rect->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&rect->right));
}

void CWnd::ClientToScreen(RECT* rect) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<POINT*>(&rect->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<POINT*>(&rect->right));
}
