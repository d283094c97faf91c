// CUploadDlg: the panel's face. Set-up, painting of the caption and the status line, the
// controls following the panel's size, the upload-type radio buttons.
#include "panel/UploadDlg.h"

#include "framework/Gdi.h"
#include "framework/Handles.h"
#include "framework/Instance.h"
#include "framework/ModalHook.h"
#include "framework/Trace.h"
#include "panel/PanelTexts.h"

#include <algorithm>

using namespace panel_text;

namespace {

const int kTypeButtons[3] = {IDC_UPLOAD_TYPE_FILE, IDC_UPLOAD_TYPE_FOLDER, IDC_UPLOAD_TYPE_COURSE};

// The font of the caption and the status line.
CGdiObjectHandle MakeTextFont() {
    LOGFONTA font{};
    font.lfHeight = -12;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(font.lfFaceName, "Times New Roman", LF_FACESIZE);
    return CGdiObjectHandle(::CreateFontIndirectA(&font));
}

void FillWith(HDC dc, const RECT& area, COLORREF colour) {
    CBrush brush;
    brush.CreateSolidBrush(colour);
    ::FillRect(dc, &area, brush);
}

void DrawTextIn(HDC dc, const RECT& area, COLORREF background, HFONT font, const char* text) {
    FillWith(dc, area, background);
    CSelection fontPick(dc, font);
    int oldMode = ::SetBkMode(dc, TRANSPARENT);
    RECT box = area;
    ::DrawTextA(dc, text, -1, &box, 0);
    ::SetBkMode(dc, oldMode);
}

// Moves the edges of a child window by the given amounts, with repaint.
void MoveEdges(HWND parent, HWND child, int dTop, int dRight, int dBottom) {
    if (!child) return;
    RECT rect;
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    rect.top += dTop;
    rect.right += dRight;
    rect.bottom += dBottom;
    ::MoveWindow(child, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

}  // namespace

RECT CUploadDlg::ChildRect(int id) const {
    RECT rect{};
    HWND child = GetDlgItem(id);
    if (!child) return rect;
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Both bars: a white ground and a range of 0 to 100, stepped by one.
static bool CreateBar(CTextProgressCtrl& bar, const RECT& rect, HWND parent, COLORREF barColor, COLORREF textColor) {
    if (!bar.Create(WS_CHILD | WS_VISIBLE | PBS_SMOOTH, rect, parent, 0)) return false;
    bar.SetBackgroundColor(0xFFFFFF);
    bar.SetBarColor(barColor);
    bar.SetTextColor(textColor);
    bar.SetRange(0, 100);
    bar.SetStep(1);
    return true;
}

COLORREF CUploadDlg::BackColor() const {
    if (!m_pBackColor) return ::GetSysColor(COLOR_BTNFACE);
    COLORREF colour = m_pBackColor->GetPanelBackColor();
    // An OLE_COLOR may name a system colour (high byte 0x80) instead of giving RGB.
    if ((colour & 0xFF000000u) == 0x80000000u) return ::GetSysColor(static_cast<int>(colour & 0xFF));
    return colour & 0x00FFFFFFu;
}

BOOL CUploadDlg::OnInitDialog() {
    CDialog::OnInitDialog();  // binds the list and the path box
    m_textFont = MakeTextFont();
    m_rcStatusArea = ChildRect(IDC_UPLOAD_STATUS_AREA);
    RECT client;
    GetClientRect(&client);
    m_nLastWidth = client.right;
    m_nLastHeight = client.bottom;

    if (m_editPath.m_hWnd) {
        m_editPath.SendMessage(EM_SETREADONLY, TRUE);
        m_editPath.SetBrowseWidth(22);
        CIconHandle icon(static_cast<HICON>(
            ::LoadImageA(ModuleInstance(), MAKEINTRESOURCEA(IDI_UPLOAD_BROWSE), IMAGE_ICON, 0, 0, 0)));
        // The box owns the icon once it has taken it.
        if (icon && m_editPath.SetFaceImage(icon.get(), FEI_ICON | FEI_OWNED, 0xFF000000)) icon.release();
        m_editPath.ChangeBoxFlags(FEF_FOLDER, FEF_OPEN | FEF_MULTI);
    }

    if (!CreateBar(m_progressFile, ChildRect(IDC_UPLOAD_FILEBAR_AREA), m_hWnd, RGB(0, 200, 0), RGB(0, 0, 255)))
        return TRUE;
    if (!CreateBar(m_progressTotal, ChildRect(IDC_UPLOAD_TOTALBAR_AREA), m_hWnd, RGB(0, 0, 200), RGB(0, 0, 0)))
        return TRUE;

    m_listFiles.ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
    m_listFiles.SetExtendedStyle(m_listFiles.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES |
                                 LVS_EX_FULLROWSELECT);
    m_listFiles.InsertColumn(0, kHeadSerial);
    m_listFiles.InsertColumn(1, kHeadName);
    m_listFiles.InsertColumn(2, kHeadSize);
    m_listFiles.InsertColumn(3, kHeadStatus);
    FitColumns();

    ::CheckDlgButton(m_hWnd, IDC_UPLOAD_TYPE_FILE, BST_CHECKED);
    ::CheckDlgButton(m_hWnd, IDC_UPLOAD_TYPE_FOLDER, BST_UNCHECKED);
    ShowProgressBars(false);
    m_bLayoutReady = TRUE;
    return TRUE;
}

void CUploadDlg::SetFirstHeading(const char* heading) {
    m_listFiles.SetColumnHeading(0, heading);
    FitColumns();  // the column grows or shrinks with its heading
}

void CUploadDlg::FitColumns() {
    m_listFiles.SetRedraw(false);
    const int count = m_listFiles.GetColumnCount();
    for (int column = 0; column < count; ++column) {
        m_listFiles.SetColumnWidth(column, LVSCW_AUTOSIZE);
        int contents = m_listFiles.GetColumnWidth(column);
        m_listFiles.SetColumnWidth(column, LVSCW_AUTOSIZE_USEHEADER);
        int withHeading = m_listFiles.GetColumnWidth(column);
        // The list's own fit for the heading comes out a little short of what the header
        // needs to draw it whole.
        int wholeHeading = m_listFiles.GetHeadingWidth(column);
        m_listFiles.SetColumnWidth(column, std::max({contents, withHeading, wholeHeading}));
    }
    m_listFiles.SetRedraw(true);
}

void CUploadDlg::FillBackground(HDC dc) {
    RECT client;
    GetClientRect(&client);
    FillWith(dc, client, BackColor());
}

void CUploadDlg::OnPaint() {
    CPaintDC dc(m_hWnd);
    FillBackground(dc);
    DrawTextIn(dc, ChildRect(IDC_UPLOAD_CAPTION_AREA), BackColor(), TextFont(), kTypeCaption);
    DrawStatusLineOn(dc, IsUploading());
}

void CUploadDlg::DrawStatusLine(BOOL bRunning) {
    if (!m_hWnd) return;
    CClientDC dc(m_hWnd);
    if (!dc.m_hDC) return;
    DrawStatusLineOn(dc, bRunning);
}

void CUploadDlg::DrawStatusLineOn(HDC dc, BOOL bRunning) {
    if (bRunning) {
        m_strStatusLine.Format(kFmtRunning, m_run.Started(), m_run.Succeeded(), m_run.Failed(), m_run.Total());
    } else {
        m_strStatusLine = kIdle;
    }
    DrawTextIn(dc, m_rcStatusArea, BackColor(), TextFont(), m_strStatusLine);
}

void CUploadDlg::OnSize(int cx, int cy) {
    if (!m_bLayoutReady) return;
    if (cx > 320) {
        const int dx = cx - m_nLastWidth;
        MoveEdges(m_hWnd, m_editPath.m_hWnd, 0, dx, 0);
        MoveEdges(m_hWnd, m_progressTotal.m_hWnd, 0, dx, 0);
        MoveEdges(m_hWnd, m_progressFile.m_hWnd, 0, dx, 0);
        m_listFiles.SetRedraw(false);
        MoveEdges(m_hWnd, m_listFiles.m_hWnd, 0, dx, 0);
        FitColumns();  // turns redrawing on again
        m_listFiles.Invalidate();
        m_nLastWidth = cx;
    }
    if (cy > 240) {
        const int dy = cy - m_nLastHeight;
        MoveEdges(m_hWnd, m_progressFile.m_hWnd, dy, 0, dy);
        MoveEdges(m_hWnd, m_progressTotal.m_hWnd, dy, 0, dy);
        MoveEdges(m_hWnd, GetDlgItem(IDC_UPLOAD_STATUS_AREA), dy, 0, dy);
        m_rcStatusArea = ChildRect(IDC_UPLOAD_STATUS_AREA);
        MoveEdges(m_hWnd, m_listFiles.m_hWnd, 0, 0, dy);
        FitColumns();
        m_nLastHeight = cy;
    }
}

// The radio buttons come in two groups, files and folder (one mark between them) and
// courseware (a mark of its own). The panel sets the marks itself: the dialog manager's
// automatic radio handling would look for the group starts among hidden controls.
void CUploadDlg::MarkClickedType(int id) {
    ::CheckDlgButton(m_hWnd, id, BST_CHECKED);
    if (id == IDC_UPLOAD_TYPE_FILE) ::CheckDlgButton(m_hWnd, IDC_UPLOAD_TYPE_FOLDER, BST_UNCHECKED);
    if (id == IDC_UPLOAD_TYPE_FOLDER) ::CheckDlgButton(m_hWnd, IDC_UPLOAD_TYPE_FILE, BST_UNCHECKED);
}

void CUploadDlg::OnTypeButton(int type) {
    if (type < UPTYPE_FILES || type > UPTYPE_COURSEWARE) return;
    const int current = m_list.Type();
    const int button = kTypeButtons[type - 1];
    if (current == type) return;
    if (!m_run.MayChangeType(current, type)) {
        if (TraceOn()) Trace("panel", "refused to change the type from %d to %d during a run", current, type);
        ::CheckDlgButton(m_hWnd, button, BST_UNCHECKED);
        ShowMessageBox(m_hWnd, type == UPTYPE_COURSEWARE ? kMsgBusyFiles : kMsgBusyCourseware, kCaptionControl,
                       MB_OK | MB_ICONWARNING);
        return;
    }
    if (m_list.ClearForType(type) && current == UPTYPE_COURSEWARE) SetFirstHeading(kHeadSerial);
    // A run that goes on (files and folder may change during one) keeps its counters and
    // bars: they describe the run, and zeroing them would show more started than in it.
    m_run.TypeChanged();
    if (!m_run.IsRunning()) {
        DrawStatusLine(FALSE);
        ApplyFileBarReset();
        m_progressFile.SetPos(0);
        m_progressTotal.SetPos(0);
    }
    if (::IsDlgButtonChecked(m_hWnd, button) == BST_CHECKED) {
        if (m_editPath.m_hWnd) {
            if (type == UPTYPE_FILES) {
                m_editPath.ChangeBoxFlags(FEF_FOLDER, FEF_OPEN | FEF_MULTI);
            } else {
                m_editPath.ChangeBoxFlags(FEF_OPEN | FEF_MULTI, FEF_FOLDER);
            }
        }
        if (type == UPTYPE_COURSEWARE) SetFirstHeading(kHeadMaster);
    }
    m_list.SetType(type);
    SendMessage(WM_UPLOAD_NOTIFY, UPN_TYPECHANGED, type);
}

CString CUploadDlg::GetStatusLineText() const { return m_strStatusLine; }

HFONT CUploadDlg::TextFont() const { return static_cast<HFONT>(m_textFont.get()); }
