// CUploadDlg: life cycle, message routing, and the look the host's settings give the window.
#include "panel/UploadDlg.h"

#include "engine/ReplaceDlg.h"
#include "engine/ReplaceQuery.h"
#include "engine/SSClientUpdate.h"
#include "framework/Instance.h"
#include "framework/Trace.h"
#include "panel/PanelTexts.h"

#include <cstring>
#include <utility>

using namespace panel_text;

CUploadDlg::CUploadDlg(std::shared_ptr<CUploadSettings> settings)
    : CDialog(IDD),
      m_editPath(FALSE),
      m_settings(settings ? std::move(settings) : std::make_shared<CUploadSettings>()),
      m_hEvtFileDone(::CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_hEvtRunDone(::CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_hEvtServerStatus(::CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_hEvtTypeChanged(::CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_strStatusLine(kIdle) {
    m_list.SetView(this);
}

CUploadDlg::~CUploadDlg() {
    // The window normally went first; a panel deleted with its window alive cleans up here.
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    OnDestroyPanel();
}

bool CUploadDlg::Create(HWND parent) { return CDialog::Create(IDD, parent); }

void CUploadDlg::ApplyRecordedLook() {
    const CUploadSettings& s = *m_settings;
    if (s.fileTypeName || s.folderTypeName)
        SetUploadTypeName(s.fileTypeName ? s.fileTypeName->c_str() : nullptr,
                          s.folderTypeName ? s.folderTypeName->c_str() : nullptr);
    if (s.showMark) ShowUploadType(TRUE, *s.showMark);
    if (s.selectMark) ShowUploadType(FALSE, *s.selectMark);
}

void CUploadDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Control(pDX, IDC_UPLOAD_LIST, m_listFiles);
    try {
        DDX_FileEditBox(pDX, IDC_UPLOAD_PATH, m_editPath, FEF_OPEN);
    } catch (...) {
        // A template without the box leaves the panel without one; nothing may escape here.
        Log(1, "[CUploadDlg] path box 201 cannot be bound");
    }
}

LRESULT CUploadDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        // The controls exist from here on: what a window's creation brings comes first.
        if (!OnCreatePanel()) Log(1, "[CUploadDlg] worker or notification thread not started");
        break;
    case WM_DESTROY: {
        LRESULT result = CDialog::WindowProc(msg, wParam, lParam);
        OnDestroyPanel();
        return result;
    }
    case WM_ERASEBKGND:
        FillBackground(reinterpret_cast<HDC>(wParam));
        return TRUE;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_SIZE: {
        LRESULT result = Default();
        OnSize(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        return result;
    }
    case WM_TIMER:
        if (wParam == 1) {
            OnTimer(wParam);
            return 0;
        }
        break;
    case WM_NOTIFY:
        return OnNotify(wParam, lParam);
    case WM_UPLOAD_NOTIFY:
        return OnUploadNotify(wParam, lParam);
    default:
        break;
    }
    return CDialog::WindowProc(msg, wParam, lParam);
}

bool CUploadDlg::OnCommand(WORD id, WORD code, HWND control) {
    switch (id) {
    case IDC_UPLOAD_TYPE_FILE:
    case IDC_UPLOAD_TYPE_FOLDER:
    case IDC_UPLOAD_TYPE_COURSE:
        if (code == BN_CLICKED) {
            MarkClickedType(id);
            OnTypeButton(id == IDC_UPLOAD_TYPE_FILE ? UPTYPE_FILES : id == IDC_UPLOAD_TYPE_FOLDER ? UPTYPE_FOLDER : UPTYPE_COURSEWARE);
            return true;
        }
        return false;
    case ID_UPLOAD_DELETE_SELECTED:
        OnDeleteSelected();
        return true;
    case ID_UPLOAD_DELETE_ALL:
        OnDeleteAll();
        return true;
    default:
        return CDialog::OnCommand(id, code, control);
    }
}

LRESULT CUploadDlg::OnNotify(WPARAM, LPARAM lParam) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header) return Default();
    if (header->idFrom == IDC_UPLOAD_LIST && header->hwndFrom == m_listFiles.m_hWnd) {
        switch (header->code) {
        case NM_CLICK:  // a box the click toggled arrives as LVN_ITEMCHANGED
            return 0;
        case NM_RCLICK:
            OnListRightClick(reinterpret_cast<NMITEMACTIVATE*>(lParam));
            return 0;
        case LVN_ITEMCHANGING:
            return 0;
        case LVN_DELETEALLITEMS:  // no LVN_DELETEITEM per row: the panel frees its records itself
            return TRUE;
        case LVN_ITEMCHANGED: {
            auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
            if (m_bInsertingRow || m_bOwnCheckChange || !(change->uChanged & LVIF_STATE) ||
                !((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK))
                return 0;
            // A check box changed by a click, a key or any program's list message: the user's
            // change, which goes through the list's rule.
            const bool isChecked = (change->uNewState & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
            if (change->iItem >= 0 && change->iItem < m_list.Count()) OnCheckChanged(change->iItem, isChecked);
            return 0;
        }
        default:
            return Default();
        }
    }
    if (header->idFrom == IDC_UPLOAD_PATH && m_editPath.m_hWnd && header->hwndFrom == m_editPath.m_hWnd) {
        auto* notify = reinterpret_cast<FileEditNotify*>(lParam);
        if (header->code == FEN_BEFOREBROWSE) {
            OnBeforeBrowse(notify);
        } else if (header->code == FEN_AFTERBROWSE && notify->pstrText) {
            OnAfterBrowse();
        }
        Default();
        return 0;  // after a drop the box takes the dropped text
    }
    return Default();
}

bool CUploadDlg::OnCreatePanel() {
    if (!m_pWorker) m_pWorker = std::make_unique<CSSClientUpdate>(this, m_hWnd);
    return StartNotifyThread();
}

void CUploadDlg::OnDestroyPanel() {
    StopNotifyThread();
    for (CKernelHandle* event : {&m_hEvtFileDone, &m_hEvtRunDone, &m_hEvtServerStatus, &m_hEvtTypeChanged})
        event->reset();
    m_lastResult.Clear();
    m_list.RemoveAll();
    m_run.Abandon();
    m_nFileBarResetBlocks = -1;  // the bar goes with the window; a new one starts afresh
    if (m_pQuestion) {
        // The worker waits for the question's answer further up this thread's stack: the
        // question ends as a cancel, and its handler releases the worker once it has
        // answered (waiting for the worker here would wait for ourselves).
        m_pQuestion->EndDialog(REPLACE_NO);
        return;
    }
    ReleaseWorker();
}

void CUploadDlg::ReleaseWorker() {
    if (m_pWorker) {
        // A run still going is asked to stop, and its last messages are answered (about an
        // empty list), so the worker ends by itself instead of being terminated.
        m_pWorker->GetCancel().Set();
        if (m_hWnd) WaitForIdleWorker();
    }
    m_pWorker.reset();  // stops a thread that is still running
}

void CUploadDlg::Log(int level, const char* text) {
    if (level < 1 || level > 3 || !text) return;
    Diagnostic(text);  // the worker logs a line per file
}

// ---- the look the host's settings give ----

void CUploadDlg::SetUploadTypeName(const char* fileCaption, const char* folderCaption) {
    m_settings->SetUploadTypeName(fileCaption, folderCaption);
    if (!m_hWnd) return;
    if (fileCaption) SetDlgItemText(IDC_UPLOAD_TYPE_FILE, fileCaption);
    if (folderCaption) SetDlgItemText(IDC_UPLOAD_TYPE_FOLDER, folderCaption);
}
