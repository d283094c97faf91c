/*
 * Hosts a dialog template as an OLE property page, between the property frame and the objects
 * being edited. The frame sets a site, asks for title and size, hands over the objects, and then
 * activates, moves and shows the page. SetObjects and Apply move data through the dialog's
 * UpdateData, in opposite directions. The dialog's window handle doubles as the activation state:
 * it exists from Activate to Deactivate, and methods that need it fail or do nothing without it.
 * Edits are reported to the site through SetModifiedFlag.
 */
#include "framework/PropertyPage.h"

#include "framework/Guard.h"
#include "framework/Instance.h"

COlePropertyPage::COlePropertyPage(UINT templateId, UINT captionId) noexcept
    : m_captionId(captionId), m_dialog(*this, templateId) {}

COlePropertyPage::~COlePropertyPage() = default;

STDMETHODIMP COlePropertyPage::QueryInterface(REFIID riid, void** ppv) {
    static const ComInterfaceEntry table[] = {
        ComEntry<COlePropertyPage, IPropertyPage>(IID_IPropertyPage),
    };
    return ComQueryFromTable(this, table, riid, ppv);
}

STDMETHODIMP_(ULONG) COlePropertyPage::Release() {
    const ULONG left = m_ref.Decrement();
    if (left == 0) {
        // The extra count also keeps an AddRef and Release pair made during Deactivate from
        // reaching zero again and deleting the page twice.
        m_ref.Increment();  // the page's window goes while the derived page is whole
        Deactivate();
        delete this;
    }
    return left;
}

STDMETHODIMP COlePropertyPage::SetPageSite(IPropertyPageSite* site) {
    // A second site is refused until the first has been removed with null.
    if (site && m_site) return E_UNEXPECTED;
    m_site = ComPtr<IPropertyPageSite>(site);
    return S_OK;
}

STDMETHODIMP COlePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    return GuardCom([&]() -> HRESULT {
        if (!rect) return E_POINTER;
        // Activating twice without a Deactivate between is an error, since one dialog object holds
        // one window.
        if (m_dialog.GetSafeHwnd()) return E_UNEXPECTED;
        if (!m_dialog.Create(m_dialog.GetTemplateId(), parent)) return E_FAIL;
        m_dialog.MoveWindow(*rect);
        return S_OK;
    });
}

STDMETHODIMP COlePropertyPage::Deactivate() {
    // Does nothing without a window, so Release can call it whether or not the frame already did.
    if (m_dialog.GetSafeHwnd()) m_dialog.DestroyWindow();
    return S_OK;
}

// The frame asks for the page's size before it shows it: the template is created once,
// hidden, under a temporary window and measured.
SIZE COlePropertyPage::MeasureTemplate() {
    SIZE size = {0, 0};
    // An invisible popup acts as parent, and a separate CDialog is measured, so the page's own
    // window is not involved. If either window can't be created, the size stays 0 by 0.
    HWND holder = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    ModuleInstance(), nullptr);
    if (!holder) return size;
    CDialog probe(m_dialog.GetTemplateId());
    if (probe.Create(m_dialog.GetTemplateId(), holder)) {
        RECT rect;
        probe.GetWindowRect(&rect);
        size.cx = rect.right - rect.left;
        size.cy = rect.bottom - rect.top;
        probe.DestroyWindow();
    }
    ::DestroyWindow(holder);
    return size;
}

STDMETHODIMP COlePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    return GuardCom([&]() -> HRESULT {
        if (!info) return E_POINTER;
        wchar_t title[256] = {};
        ::LoadStringW(ModuleInstance(), m_captionId, title, 256);
        // Includes the terminating null: "Font" takes (4 + 1) * 2 = 10 bytes. The frame frees the
        // copy with CoTaskMemFree. A caption that can't be loaded gives an empty title.
        const size_t bytes = (wcslen(title) + 1) * sizeof(wchar_t);
        LPOLESTR copy = static_cast<LPOLESTR>(::CoTaskMemAlloc(bytes));
        if (!copy) return E_OUTOFMEMORY;
        memcpy(copy, title, bytes);
        info->cb = sizeof(PROPPAGEINFO);
        info->pszTitle = copy;
        info->size = MeasureTemplate();
        info->pszDocString = nullptr;
        info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return S_OK;
    });
}

STDMETHODIMP COlePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    return GuardCom([&]() -> HRESULT {
        if (count && !objects) return E_POINTER;
        // The new list replaces the old one; a count of zero empties it, and null entries are
        // skipped.
        m_objects.clear();
        for (ULONG i = 0; i < count; ++i) {
            if (objects[i]) m_objects.emplace_back(objects[i]);
        }
        // If the page is already open, its controls are refilled from the new objects.
        if (m_dialog.GetSafeHwnd()) m_dialog.UpdateData(false);
        return S_OK;
    });
}

STDMETHODIMP COlePropertyPage::Show(UINT cmd) {
    if (!m_dialog.GetSafeHwnd()) return E_UNEXPECTED;
    m_dialog.ShowWindow(static_cast<int>(cmd));
    return S_OK;
}

STDMETHODIMP COlePropertyPage::Move(LPCRECT rect) {
    if (!rect) return E_POINTER;
    if (!m_dialog.GetSafeHwnd()) return E_UNEXPECTED;
    m_dialog.MoveWindow(*rect);
    return S_OK;
}

STDMETHODIMP COlePropertyPage::IsPageDirty() { return m_bDirty ? S_OK : S_FALSE; }

STDMETHODIMP COlePropertyPage::Apply() {
    return GuardCom([&]() -> HRESULT {
        // Moves the controls' contents out to the page. If that fails, the page stays dirty and
        // the site is not told it is clean.
        if (m_dialog.GetSafeHwnd() && !m_dialog.UpdateData(true)) return E_FAIL;
        SetModifiedFlag(false);
        return S_OK;
    });
}

STDMETHODIMP COlePropertyPage::Help(LPCOLESTR) { return E_NOTIMPL; }

STDMETHODIMP COlePropertyPage::TranslateAccelerator(MSG* msg) {
    if (!msg) return E_POINTER;
    HWND page = m_dialog.GetSafeHwnd();
    // Gives the dialog its keyboard handling, such as Tab between controls; messages it does not
    // use go back to the frame.
    if (page && ::IsDialogMessageA(page, msg)) return S_OK;
    return S_FALSE;
}

void COlePropertyPage::SetModifiedFlag(bool modified) {
    // Stored before the site is told, so a site that asks IsPageDirty from its callback gets the
    // new state.
    m_bDirty = modified;
    if (m_site) m_site->OnStatusChange(modified ? PROPPAGESTATUS_DIRTY : PROPPAGESTATUS_CLEAN);
}
