// COlePropertyPage: the base of a property page that the system's property frame shows.
// The page is a child dialog built from a template; the frame hands it the objects whose
// properties it edits. A derived page exchanges its controls with those objects in
// DoDataExchange and marks itself modified with SetModifiedFlag.
#pragma once

#include <ocidl.h>

#include <vector>

#include "framework/Com.h"
#include "framework/Dialog.h"

class COlePropertyPage : public IPropertyPage {
public:
    COlePropertyPage(UINT templateId, UINT captionId) noexcept;
    virtual ~COlePropertyPage();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return m_ref.Increment(); }
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
    STDMETHODIMP Show(UINT cmd) override;
    STDMETHODIMP Move(LPCRECT rect) override;
    STDMETHODIMP IsPageDirty() override;
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR helpDir) override;
    STDMETHODIMP TranslateAccelerator(MSG* msg) override;

    HWND GetSafeHwnd() const noexcept { return m_dialog.GetSafeHwnd(); }

protected:
    // Controls to and from the edited objects; the base binds nothing.
    virtual void DoDataExchange(CDataExchange* pDX) {}
    void SetModifiedFlag(bool modified = true);
    const std::vector<ComPtr<IUnknown>>& GetObjects() const noexcept { return m_objects; }

private:
    class CPageDialog final : public CDialog {
    public:
        CPageDialog(COlePropertyPage& owner, UINT templateId) : CDialog(templateId), m_owner(owner) {}

    protected:
        void DoDataExchange(CDataExchange* pDX) override { m_owner.DoDataExchange(pDX); }
        // A page has no OK or Cancel of its own: the frame's buttons act on it.
        void OnOK() override {}
        void OnCancel() override {}

    private:
        COlePropertyPage& m_owner;
    };

    SIZE MeasureTemplate();

    CComRefCount m_ref;
    UINT m_captionId;
    CPageDialog m_dialog;
    ComPtr<IPropertyPageSite> m_site;
    std::vector<ComPtr<IUnknown>> m_objects;
    bool m_bDirty = false;
};
