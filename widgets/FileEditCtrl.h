// CFileEditCtrl: a single-line edit box holding one or more file paths or one folder,
// with its own browse button in the non-client area beside the text. A click on the
// button, or Ctrl+period / Ctrl+keypad-decimal, opens the folder picker or the file
// dialog; the parent hears of every browse and drop through WM_NOTIFY with a
// FileEditNotify record, and reads the chosen paths back with GetFirstPathPos and
// GetNextPath.
#pragma once

#include "framework/Edit.h"
#include "framework/StringList.h"
#include "framework/ToolTip.h"
#include "widgets/FileEditFlags.h"
#include "widgets/PathServices.h"
#include "widgets/PathText.h"

#include <memory>

#include <shellapi.h>
#include <shlobj.h>

class CButtonImage;
class CDataExchange;
class CFECFileDialog;
class CFileEditCtrl;

// lParam of WM_NOTIFY from the box (wParam is the box's control ID).
struct FileEditNotify {
    NMHDR hdr;
    CFileEditCtrl* pCtrl;
    int nResult;      // FEN_BEFOREBROWSE: the parent sets -1 to cancel
    char* pszFilter;  // FEN_BEFOREBROWSE: a malloc'ed "desc|pattern|...|" the box takes and frees
    CString* pstrText;  // FEN_AFTERBROWSE, FEN_DROPPED: the new text, null after a cancel
};

class CFileEditCtrl : public CEdit {
public:
    explicit CFileEditCtrl(BOOL bSelfDelete = FALSE);
    ~CFileEditCtrl() override;

    static const char* GetRuntimeClassName() { return "CFileEditCtrl"; }

    // Creates the "EDIT" window and applies the mode; FALSE (no window) when either fails.
    virtual BOOL CreateBox(DWORD dwFlags, DWORD dwExStyle, const char* pszText, DWORD dwStyle, const RECT& rect,
                           HWND hParent, UINT nID);

    BOOL SetBoxFlags(DWORD dwFlags);
    DWORD GetBoxFlags() const;
    BOOL ChangeBoxFlags(DWORD dwRemove, DWORD dwAdd) { return SetBoxFlags((GetBoxFlags() & ~dwRemove) | dwAdd); }

    // Button width in pixels (-1: eight tenths of the client height); returns the width
    // the button had before.
    int SetBrowseWidth(int nWidth);
    int GetBrowseWidth() const { return m_rcBrowse.right - m_rcBrowse.left; }
    // The button rectangle relative to the window's top-left corner.
    RECT GetBrowseRect() const { return m_rcBrowse; }
    int GetFaceState() const { return m_nFaceState; }

    // An icon or bitmap on the button (null: three dots). Owned with FEI_OWNED.
    BOOL SetFaceImage(HANDLE hImage, DWORD dwFlags, COLORREF clrKey);

    void SetTextTip(const char* pszTip) { m_strTextTip = pszTip ? pszTip : ""; }
    const CString& GetDlgFilter() const { return m_strDlgFilter; }

    POSITION GetFirstPathPos();
    CString GetNextPath(POSITION& pos) const;

    // Relays mouse messages to the tooltip when tooltips are on. A message loop (or the
    // hosting control's accelerator translation) may call it; the box also calls it for
    // the mouse messages it receives.
    virtual BOOL PreTranslateMessage(MSG* pMsg);

    // A browse request, as the button and the keys make it.
    void RunBrowse();
    // The browse pickers; each writes the chosen text into the box and sends FEN_AFTERBROWSE.
    BOOL PickFolder();
    BOOL PickFiles();
    static int CALLBACK BrowseCallback(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);
    static int SelectStartFolder(HWND hwnd, UINT uMsg, LPARAM lpData);

    // The file dialog while in file mode (null in folder mode).
    CFECFileDialog* GetFileDialog() const { return m_pFileDlg.get(); }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    LRESULT OnNcCalcSize(LPARAM lParam);
    LRESULT OnNcHitTest(LPARAM lParam);
    void OnNcPaint();
    void OnNcLButtonDown(LPARAM lParam);
    void OnLButtonDown(LPARAM lParam);
    void OnMouseMove(LPARAM lParam);
    void OnNcMouseMove();
    void OnLButtonUp(LPARAM lParam);
    void OnKillFocus();
    void OnDropFiles(HDROP hDrop);
    LRESULT OnNotify(NMHDR* pHeader);

    bool HitBrowse(POINT screenPoint) const;
    void PaintBrowseFace(int nState);
    // The face for a requested state: disabled when the window is, flat as last painted.
    int EffectiveFaceState(int nState) const;
    bool PaintFaceInto(HDC hdc, int nState);
    void SetFlatLook(BOOL bFlat);
    void LayOutFrame();
    // Sends the record to the parent; the message's result.
    LRESULT SendNotify(FileEditNotify& notify, UINT code);
    void EnsureToolTips();
    void RelayToolTip(UINT msg, WPARAM wParam, LPARAM lParam);

    BOOL m_bSelfDelete;
    int m_nSideApplied = -1;
    BOOL m_bPressing = FALSE;
    BOOL m_bReparse = TRUE;
    DWORD m_dwBoxFlags = 0;
    DWORD m_dwFaceImageFlags = 0;
    CPathNames m_names{ResolveShortcut};  // m_lstNames and m_strBaseFolder
    CString m_strParsedText;  // the text m_names was built from
    int m_nFaceState = FEB_UP;
    int m_nBrowseWidth = -1;
    std::unique_ptr<BROWSEINFOA> m_pFolderInfo;
    std::unique_ptr<CFECFileDialog> m_pFileDlg;
    RECT m_rcBrowse{};
    CString m_strDlgTitle;
    CString m_strTextTip;
    CToolTipCtrl m_wndTips;
    CString m_strDlgFilter;
    std::unique_ptr<CButtonImage> m_pFaceImage;
};

// Dialog data exchange for a path box that is an edit control of the dialog template:
// the first call binds the box and applies the mode (throws CNotSupportedException when
// either fails, see framework/Exceptions.h); later saving calls rebuild the name list.
void DDX_FileEditBox(CDataExchange* pDX, int nIDC, CFileEditCtrl& rControl, DWORD dwFlags);
