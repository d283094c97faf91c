/*
 * Shows the name, size and modification time of a local file beside those of the server's copy and
 * ends with one of the ReplaceAnswer values. The constructor only stores the raw values;
 * OnInitDialog turns them into text once the controls exist, and DoDataExchange carries the text
 * to them. Each button ends the dialog through its own small handler, and the keyboard paths end
 * in the same set of answers.
 */
#include "engine/ReplaceDlg.h"

#include "framework/Time.h"
#include "res/resource.h"

namespace {
const char kCaption[] = "\xC8\xB7\xC8\xCF\xCE\xC4\xBC\xFE\xCC\xE6\xBB\xBB";  // "confirm file replacement"
// "a file named \"%s\" already exists on the server"
const char kMessageFormat[] =
    "\xB7\xFE\xCE\xF1\xC6\xF7\xC9\xCF\xD2\xD1\xBE\xAD\xB4\xE6\xD4\xDA\xD2\xBB\xB8\xF6\xC3\xFB\xCE\xAA"
    "\"%s\"\xB5\xC4\xCE\xC4\xBC\xFE";
const char kSizeFormat[] = "\xB4\xF3\xD0\xA1 %.3fMB";       // "size %.3fMB"
const char kTimeFormat[] = "\xD0\xDE\xB8\xC4\xCA\xB1\xBC\xE4 %s";  // "modified %s"
// %Y year %m month %d day, two spaces, %H:%M:%S
const char kDateFormat[] = "%Y\xC4\xEA%m\xD4\xC2%d\xC8\xD5  %H:%M:%S";
}  // namespace

// A null file name is stored as an empty string.
CReplaceDlg::CReplaceDlg(const char* fileName, std::int32_t localModified, std::int32_t localSize,
                         std::int32_t serverModified, std::int32_t serverSize, HWND parent)
    : CDialog(IDD_REPLACE, parent),
      m_tLocalModified(localModified),
      m_tServerModified(serverModified),
      m_nLocalSize(localSize),
      m_nServerSize(serverSize),
      m_strFileName(fileName ? fileName : "") {}

CReplaceDlg::~CReplaceDlg() = default;

// Divides by 1048576 and keeps three decimals: 1572864 bytes show as 1.500MB, while 500 bytes show
// as 0.000MB.
CString CReplaceDlg::SizeText(std::int32_t bytes) {
    CString text;
    text.Format(kSizeFormat, static_cast<double>(bytes) / 1048576.0);
    return text;
}

CString CReplaceDlg::TimeText(std::int32_t seconds) {
    CString text;
    // The temporary string lives until the end of this statement, so its buffer is still valid
    // while Format copies it. A time of 0 gets no special treatment and is shown as a date.
    text.Format(kTimeFormat, FormatLocalTime(seconds, kDateFormat).GetString());
    return text;
}

// Serves both directions; the argument decides whether text moves from the controls or to them.
void CReplaceDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_REPLACE_MESSAGE, m_strMessage);
    DDX_Text(pDX, IDC_REPLACE_LOCAL_TIME, m_strLocalTime);
    DDX_Text(pDX, IDC_REPLACE_SERVER_TIME, m_strServerTime);
    DDX_Text(pDX, IDC_REPLACE_SERVER_SIZE, m_strServerSize);
    DDX_Text(pDX, IDC_REPLACE_LOCAL_SIZE, m_strLocalSize);
}

BOOL CReplaceDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The copy button is hidden in the template already; keep it out of reach for good.
    if (HWND copy = GetDlgItem(IDC_REPLACE_COPY)) {
        ::EnableWindow(copy, FALSE);
        ::ShowWindow(copy, SW_HIDE);
    }
    // Has to come before the texts are built, because it overwrites the five bound members with
    // what the controls hold.
    UpdateData(true);
    SetWindowText(kCaption);
    // The name is passed as an argument and not as part of the format, so percent signs in it are
    // shown as they are.
    m_strMessage.Format(kMessageFormat, m_strFileName.GetString());
    m_strServerSize = SizeText(m_nServerSize);
    m_strServerTime = TimeText(m_tServerModified);
    m_strLocalSize = SizeText(m_nLocalSize);
    m_strLocalTime = TimeText(m_tLocalModified);
    // Without this the new texts would stay in the members and never reach the controls.
    UpdateData(false);
    return TRUE;
}

// Only clicks on the four answer buttons are handled here; other ids and notification codes go on
// to the base class.
bool CReplaceDlg::OnCommand(WORD id, WORD code, HWND control) {
    if (code == BN_CLICKED) {
        switch (id) {
        case IDC_REPLACE_REPLACE: OnReplace(); return true;
        case IDC_REPLACE_ALL: OnReplaceAll(); return true;
        case IDC_REPLACE_COPY: OnCopy(); return true;
        case IDC_REPLACE_SKIP: OnSkip(); return true;
        default: break;
        }
    }
    return CDialog::OnCommand(id, code, control);
}

void CReplaceDlg::OnOK() { OnReplace(); }
void CReplaceDlg::OnCancel() { EndDialog(REPLACE_AS_COPY); }

void CReplaceDlg::OnReplace() { EndDialog(REPLACE_YES); }
void CReplaceDlg::OnReplaceAll() { EndDialog(REPLACE_ALL); }
void CReplaceDlg::OnCopy() { EndDialog(REPLACE_AS_COPY); }
void CReplaceDlg::OnSkip() { EndDialog(REPLACE_NO); }
