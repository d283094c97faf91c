// CDialog: modal and modeless dialogs from templates in the module's resources, routed
// through CWnd::WindowProc like any other window, with data exchange for their controls.
#pragma once

#include "framework/Window.h"

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, bool saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    bool m_bSaveAndValidate;  // true: controls to members; false: members to controls
};

// Text of a control (a static, an edit) to or from a string member.
void DDX_Text(CDataExchange* pDX, int id, CString& value);
// Routes a dialog control's messages to a wrapper object (once; later exchanges keep it).
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, HWND parent = nullptr) noexcept : m_nIDTemplate(templateId), m_hParent(parent) {}

    // Runs the dialog modally; the result of EndDialog, or -1 when it cannot be shown.
    // The modal observer (framework/ModalHook.h) sees it once it is up.
    INT_PTR DoModal();
    // Creates the dialog modeless (a child when its template says so).
    bool Create(UINT templateId, HWND parent);
    void EndDialog(INT_PTR result);

    bool UpdateData(bool saveAndValidate = true);
    UINT GetTemplateId() const noexcept { return m_nIDTemplate; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    virtual BOOL OnInitDialog();  // the base fills the controls with UpdateData(false)
    virtual void DoDataExchange(CDataExchange* pDX) {}
    // WM_COMMAND: true when handled. The base maps IDOK and IDCANCEL to OnOK and OnCancel.
    virtual bool OnCommand(WORD id, WORD code, HWND control);
    virtual void OnOK();
    virtual void OnCancel();

    UINT m_nIDTemplate;
    HWND m_hParent;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    bool m_bModal = false;
};
