/*
 * Turns an edit control into a path box by cutting a browse button out of its non-client area.
 * SetBoxFlags prepares either the folder picker or the file dialog; OnNcCalcSize places the button
 * in m_rcBrowse, which painting, hit testing and tooltips then share. Mouse handlers track a press
 * through m_bPressing and the mouse capture, and a release on the button leads to RunBrowse, which
 * asks the parent and opens the prepared picker. Dropped files enter as text too, and
 * GetFirstPathPos splits that text into names, parsing again when the text or flags have changed.
 */
#include "widgets/FileEditCtrl.h"

#include "framework/Dialog.h"
#include "framework/Exceptions.h"
#include "framework/Gdi.h"
#include "widgets/BrowseFace.h"
#include "widgets/ButtonImage.h"
#include "widgets/FECFileDialog.h"
#include "widgets/PathServices.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// "all files(*.*)", "*.*" in the dialog's NUL-separated form.
const char kDefaultFilter[] = "all files(*.*)\0*.*\0";
// "Please choose the files you want to upload!"
const char kDialogTitle[] = "\xC7\xEB\xD1\xA1\xD4\xF1\xC4\xE3\xD2\xAA\xC9\xCF\xB4\xAB\xB5\xC4\xCE\xC4\xBC\xFE!";
// Makes Windows send WM_NCCALCSIZE again while the window keeps its place, size, order and
// activation.
const UINT kFrameChanged = SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;

// The halves are signed, since a monitor left of or above the primary one has negative
// coordinates: 0xFFF6 must read as -10, not 65526.
POINT PointFrom(LPARAM lParam) {
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

}  // namespace

// The filter is built with an explicit length because it contains NULs; a plain string copy would
// end at the first.
CFileEditCtrl::CFileEditCtrl(BOOL bSelfDelete)
    : m_bSelfDelete(bSelfDelete), m_strDlgFilter(kDefaultFilter, static_cast<int>(sizeof kDefaultFilter)) {}

// Destruction is already under way, so PostNcDestroy must not delete the object again.
CFileEditCtrl::~CFileEditCtrl() { m_bSelfDelete = FALSE; }

BOOL CFileEditCtrl::CreateBox(DWORD dwFlags, DWORD dwExStyle, const char* pszText, DWORD dwStyle, const RECT& rect,
                              HWND hParent, UINT nID) {
    if (!CreateEx(dwExStyle, "EDIT", pszText, dwStyle, rect, hParent, nID)) return FALSE;
    if (!SetBoxFlags(dwFlags)) {
        // The caller still owns the object after a refused creation.
        BOOL selfDelete = m_bSelfDelete;
        // PostNcDestroy would otherwise delete the object during DestroyWindow, and the lines
        // after it would use freed memory.
        m_bSelfDelete = FALSE;
        DestroyWindow();
        m_bSelfDelete = selfDelete;
        return FALSE;
    }
    HFONT font = hParent ? reinterpret_cast<HFONT>(::SendMessageA(hParent, WM_GETFONT, 0, 0)) : nullptr;
    if (font) SetFont(font, true);
    return TRUE;
}

// Accepts FEF_FOLDER alone or exactly one of FEF_OPEN and FEF_SAVE; other mixtures return FALSE
// and leave m_dwBoxFlags as it was. A picker of the right kind is kept, so settings made on it
// survive a change of flags.
BOOL CFileEditCtrl::SetBoxFlags(DWORD dwFlags) {
    // The flags take part in parsing, so the same text may split differently now.
    m_bReparse = TRUE;
    if (dwFlags & FEF_FOLDER) {
        if (dwFlags & (FEF_OPEN | FEF_SAVE)) return FALSE;
        if (!m_pFolderInfo) {
            // The new picker is allocated before the old one is dropped; if memory runs out, the
            // box keeps what it had.
            std::unique_ptr<BROWSEINFOA> info(new (std::nothrow) BROWSEINFOA());
            if (!info) return FALSE;
            m_pFileDlg.reset();
            m_strDlgTitle.Empty();
            info->hwndOwner = m_hWnd;
            info->ulFlags = BIF_RETURNONLYFSDIRS;
            info->lpfn = &CFileEditCtrl::BrowseCallback;
            info->lParam = reinterpret_cast<LPARAM>(this);
            m_pFolderInfo = std::move(info);
        }
    } else {
        bool open = (dwFlags & FEF_OPEN) != 0;
        bool save = (dwFlags & FEF_SAVE) != 0;
        if (open == save) return FALSE;
        if (!m_pFileDlg) {
            std::unique_ptr<CFECFileDialog> dialog(new (std::nothrow) CFECFileDialog(
                open, nullptr, nullptr, OFN_HIDEREADONLY | OFN_NOCHANGEDIR, nullptr, m_hWnd));
            if (!dialog) return FALSE;
            m_pFileDlg = std::move(dialog);
            m_pFolderInfo.reset();
        }
        OPENFILENAMEA& ofn = m_pFileDlg->m_ofn;
        m_pFileDlg->SetOpenMode(open);
        ofn.Flags |= open ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT;
        // Both options are set or cleared explicitly, because GetBoxFlags reads them back from the
        // dialog.
        ofn.Flags = (dwFlags & FEF_MULTI) ? ofn.Flags | OFN_ALLOWMULTISELECT : ofn.Flags & ~OFN_ALLOWMULTISELECT;
        ofn.Flags = (dwFlags & FEF_KEEPLINKS) ? ofn.Flags | OFN_NODEREFERENCELINKS : ofn.Flags & ~OFN_NODEREFERENCELINKS;
        ofn.hwndOwner = m_hWnd;
        m_strDlgTitle = kDialogTitle;
        // The dialog keeps a bare pointer, so the title has to live in a member that lasts as long
        // as the dialog.
        ofn.lpstrTitle = m_strDlgTitle;
    }

    // The new flags are in force before the frame is laid out, so the button goes to the
    // side they name.
    DWORD oldFlags = m_dwBoxFlags;
    m_dwBoxFlags = dwFlags;
    // Compared with the side last laid out, so the frame is recalculated just when the button
    // really changes sides.
    int side = static_cast<int>(dwFlags & FEF_BTNLEFT);
    if (side != m_nSideApplied) {
        m_nSideApplied = side;
        if (IsWindow()) {
            LayOutFrame();
            if (oldFlags & FEF_FLAT) ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        }
    }
    if ((dwFlags ^ oldFlags) & FEF_FLAT) {
        m_dwBoxFlags |= FEF_FLAT;  // so that switching the look off acts too
        SetFlatLook((dwFlags & FEF_FLAT) != 0);
        m_dwBoxFlags = dwFlags;
    }
    return TRUE;
}

// For multiple selection and link handling the dialog's own flags decide, so a change made
// directly in its OPENFILENAME shows up here although m_dwBoxFlags doesn't know of it.
DWORD CFileEditCtrl::GetBoxFlags() const {
    DWORD flags = m_dwBoxFlags;
    if (m_pFileDlg) {
        DWORD ofnFlags = m_pFileDlg->m_ofn.Flags;
        flags &= ~(FEF_MULTI | FEF_KEEPLINKS);
        if (ofnFlags & OFN_ALLOWMULTISELECT) flags |= FEF_MULTI;
        if (ofnFlags & OFN_NODEREFERENCELINKS) flags |= FEF_KEEPLINKS;
    }
    return flags;
}

// A width of -1 makes OnNcCalcSize derive the width from the height.
int CFileEditCtrl::SetBrowseWidth(int nWidth) {
    int previous = GetBrowseWidth();
    m_nBrowseWidth = nWidth;
    LayOutFrame();
    return previous;
}

void CFileEditCtrl::LayOutFrame() {
    if (IsWindow()) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, kFrameChanged);
}

BOOL CFileEditCtrl::SetFaceImage(HANDLE hImage, DWORD dwFlags, COLORREF clrKey) {
    // The old picture goes first, so a null or refused handle ends with the three dots and FALSE.
    m_pFaceImage.reset();
    BOOL result = FALSE;
    if (hImage) {
        std::unique_ptr<CButtonImage> image(new (std::nothrow) CButtonImage());
        if (image && image->SetImage(hImage, dwFlags)) {
            // Centring is the default unless the picture is to be stretched over the whole face.
            m_dwFaceImageFlags = (dwFlags & FEI_STRETCH) ? dwFlags : dwFlags | FEI_CENTER;
            image->SetKeyColor(clrKey);
            m_pFaceImage = std::move(image);
            result = TRUE;
        }
        // A refused handle leaves the dots on the face.
    }
    if (IsWindow())
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_FRAME);
    return result;
}

// The parsed names are cached: they are rebuilt when the text differs from the last parsed one or
// m_bReparse is set. Without a window the names parsed last are used.
POSITION CFileEditCtrl::GetFirstPathPos() {
    if (IsWindow()) {
        CString text = GetWindowText();
        if (m_bReparse || text != m_strParsedText) {
            m_names.ParseText(text, GetBoxFlags());
            m_strParsedText = text;
            m_bReparse = FALSE;
        }
    }
    return m_names.GetFirstPathPos();
}

CString CFileEditCtrl::GetNextPath(POSITION& pos) const { return m_names.GetNextPath(pos, GetBoxFlags()); }

// The message is sent, not posted, so the structure and the string it points to may live on the
// caller's stack. The callers check for a parent first.
LRESULT CFileEditCtrl::SendNotify(FileEditNotify& notify, UINT code) {
    notify.hdr.hwndFrom = m_hWnd;
    notify.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    notify.hdr.code = code;
    notify.pCtrl = this;
    return ::SendMessageA(GetParent(), WM_NOTIFY, notify.hdr.idFrom, reinterpret_cast<LPARAM>(&notify));
}

void CFileEditCtrl::RunBrowse() {
    if (GetParent()) {
        FileEditNotify notify{};
        SendNotify(notify, FEN_BEFOREBROWSE);
        // The parent can call the browsing off with -1. A filter it supplied is freed on this path
        // too, so it must come from malloc.
        if (notify.nResult == -1) {
            std::free(notify.pszFilter);
            return;
        }
        if (notify.pszFilter) {
            // Copied before the parent's buffer is freed. "Text|*.txt||" becomes the NUL-separated
            // form that the dialog expects, and it stays in force for later runs.
            CString filter(notify.pszFilter);
            std::free(notify.pszFilter);
            // "|" characters only: a double-byte character may have 0x7C as its trail byte.
            filter.Replace('|', '\0');
            m_strDlgFilter = filter;
        }
    }
    // Read after the notification, as the parent's handler may have changed the flags.
    DWORD flags = GetBoxFlags();
    if (flags & FEF_FOLDER) {
        if (m_pFolderInfo) PickFolder();
    } else if ((flags & (FEF_OPEN | FEF_SAVE)) && m_pFileDlg) {
        PickFiles();
    }
}

// m_rcBrowse is relative to the window's corner: with the window at x = 100, a click at screen x =
// 185 is tested as 85.
bool CFileEditCtrl::HitBrowse(POINT screenPoint) const {
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    POINT p{screenPoint.x - window.left, screenPoint.y - window.top};
    return ::PtInRect(&m_rcBrowse, p) != FALSE;
}

// The flat bit comes from m_nFaceState alone, whatever the caller passes, and a disabled window
// overrides the requested look.
int CFileEditCtrl::EffectiveFaceState(int nState) const {
    int state = ::IsWindowEnabled(m_hWnd) ? (nState & ~FEB_FLAT) : FEB_DISABLED;
    return state | (m_nFaceState & FEB_FLAT);
}

// Leaves m_nFaceState alone, so WM_PRINT can paint into a foreign context without changing the
// state on screen.
bool CFileEditCtrl::PaintFaceInto(HDC hdc, int nState) {
    BrowseFace face{m_rcBrowse, nState, m_pFaceImage.get(), m_dwFaceImageFlags, (GetBoxFlags() & FEF_FLATGRAY) != 0};
    return PaintBrowseFaceTo(hdc, face);
}

void CFileEditCtrl::PaintBrowseFace(int nState) {
    if (!IsWindow()) return;
    int state = EffectiveFaceState(nState);
    CWindowDC dc(m_hWnd);
    // The state is remembered only after a successful paint; a button too small to paint keeps its
    // old one.
    if (PaintFaceInto(dc, state)) m_nFaceState = state;
}

// Works just for boxes with FEF_FLAT. A box that has the focus is not made flat: asking for it
// then takes the other branch and restores the raised look.
void CFileEditCtrl::SetFlatLook(BOOL bFlat) {
    if (!IsWindow() || !(GetBoxFlags() & FEF_FLAT)) return;
    if (bFlat && ::GetFocus() != m_hWnd) {
        m_nFaceState |= FEB_FLAT;
        HWND parent = GetParent();
        if (parent) {
            RECT rect{};
            // The parent repaints the area under the box, so the screen rectangle is converted to
            // the parent's coordinates.
            GetWindowRect(&rect);
            ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
            ::RedrawWindow(parent, &rect, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        }
    } else {
        m_nFaceState &= ~FEB_FLAT;
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
    }
}

LRESULT CFileEditCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_NCCALCSIZE:
        return OnNcCalcSize(lParam);
    case WM_NCHITTEST:
        return OnNcHitTest(lParam);
    case WM_NCPAINT:
        OnNcPaint();
        return 0;
    case WM_PRINT: {
        // The default printing may leave the context clipped to the client area.
        HDC hdc = reinterpret_cast<HDC>(wParam);
        int saved = ::SaveDC(hdc);
        LRESULT result = Default();
        ::RestoreDC(hdc, saved);
        // The default printing knows nothing of the button, so it is painted afterwards, once the
        // clipping is restored.
        if (lParam & PRF_NONCLIENT) PaintFaceInto(hdc, EffectiveFaceState(m_nFaceState));
        return result;
    }
    case WM_SIZE: {
        LRESULT result = Default();
        LayOutFrame();
        return result;
    }
    case WM_NCLBUTTONDOWN:
        RelayToolTip(msg, wParam, lParam);
        OnNcLButtonDown(lParam);
        return 0;
    case WM_NCLBUTTONDBLCLK:
        // The second click of a fast pair arrives as a double click; on the button it has to count
        // as another press.
        if (!HitBrowse(PointFrom(lParam))) break;
        OnNcLButtonDown(lParam);
        return 0;
    case WM_LBUTTONDOWN:
        RelayToolTip(msg, wParam, lParam);
        OnLButtonDown(lParam);
        return 0;
    case WM_MOUSEMOVE:
        RelayToolTip(msg, wParam, lParam);
        OnMouseMove(lParam);
        return 0;
    case WM_NCMOUSEMOVE:
        RelayToolTip(msg, wParam, lParam);
        OnNcMouseMove();
        return 0;
    case WM_LBUTTONUP:
        RelayToolTip(msg, wParam, lParam);
        OnLButtonUp(lParam);
        return 0;
    case WM_KEYDOWN:
        // Ctrl with the period or the keypad's decimal key opens the picker from the keyboard. A
        // negative key state means that the key is down.
        if (::GetKeyState(VK_CONTROL) < 0 && (wParam == VK_OEM_PERIOD || wParam == VK_DECIMAL)) {
            RunBrowse();
            return 0;
        }
        break;
    case WM_SETFOCUS: {
        LRESULT result = Default();
        SetFlatLook(FALSE);
        SendMessage(EM_SETSEL, 0, -1);
        SendMessage(EM_SCROLLCARET);
        return result;
    }
    case WM_KILLFOCUS: {
        OnKillFocus();
        return 0;
    }
    case WM_ENABLE: {
        LRESULT result = Default();
        SetFlatLook(TRUE);
        // The requested state matters only for an enabled window; EffectiveFaceState turns it into
        // the disabled look otherwise.
        PaintBrowseFace(FEB_UP);
        return result;
    }
    case EM_SETREADONLY: {
        LRESULT result = Default();
        SetFlatLook(TRUE);
        return result;
    }
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_SETTEXT:
        m_bReparse = TRUE;
        break;
    case WM_NOTIFY:
        return OnNotify(reinterpret_cast<NMHDR*>(lParam));
    default:
        break;
    }
    return CEdit::WindowProc(msg, wParam, lParam);
}

// Runs after the window is gone. With self-deletion the object must come from new, and nothing may
// touch it after this call.
void CFileEditCtrl::PostNcDestroy() {
    if (m_bSelfDelete) delete this;
}

// Takes a strip off the client area and makes it the button. With the window at x = 100, a client
// area from 102 to 300 and a width of 16, the client ends at 284 and the button spans 184 to 200
// relative to the window.
LRESULT CFileEditCtrl::OnNcCalcSize(LPARAM lParam) {
    RECT* client = reinterpret_cast<RECT*>(lParam);  // the first rectangle in both forms
    // Copied now, because the default handling overwrites the rectangle with the client area.
    RECT window = *client;                           // the window rectangle on the way in
    LRESULT result = Default();
    // The automatic width is eight tenths of the client height: 20 pixels give 16.
    int width = m_nBrowseWidth == -1 ? (client->bottom - client->top) * 8 / 10 : m_nBrowseWidth;
    m_rcBrowse = *client;
    if (GetBoxFlags() & FEF_BTNLEFT) {
        client->left += width;
        m_rcBrowse.right = client->left;
    } else {
        client->right -= width;
        m_rcBrowse.left = client->right;
    }
    // Relative to the window's top-left corner, whether or not the window moves.
    ::OffsetRect(&m_rcBrowse, -window.left, -window.top);
    // A negative width or a window lower than its borders yields reversed edges, and PtInRect
    // finds no point in such a rectangle.
    if (m_rcBrowse.left > m_rcBrowse.right) std::swap(m_rcBrowse.left, m_rcBrowse.right);
    if (m_rcBrowse.top > m_rcBrowse.bottom) std::swap(m_rcBrowse.top, m_rcBrowse.bottom);
    if (m_wndTips.IsWindow()) m_wndTips.DestroyWindow();  // made again with the new tool rectangles
    return result;
}

LRESULT CFileEditCtrl::OnNcHitTest(LPARAM lParam) {
    LRESULT hit = Default();
    // The strip is neither client area nor border to the default handling. Reporting it as border
    // brings clicks on it to the non-client mouse handlers.
    if (hit == HTNOWHERE && HitBrowse(PointFrom(lParam))) return HTBORDER;
    return hit;
}

void CFileEditCtrl::OnNcPaint() {
    if (m_nFaceState & FEB_FLAT) {
        // A line in the window colour over the sunken border instead of the border itself.
        RECT window{}, client{};
        GetWindowRect(&window);
        GetClientRect(&client);
        ClientToScreen(&client);
        // The border's thickness. With 2 and a window 200 wide the rectangle runs from 1 to 199,
        // its right edge excluded, so the line lies one pixel inside on both sides.
        int b = client.top - window.top;
        CWindowDC dc(m_hWnd);
        CPen pen;
        pen.CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_WINDOW));
        CSelection penSelection(dc, pen);
        CSelection brushSelection(dc, ::GetStockObject(NULL_BRUSH));
        dc.Rectangle(b - 1, b - 1, window.right - window.left - b + 1, window.bottom - window.top - b + 1);
    } else {
        Default();
    }
    PaintBrowseFace(m_nFaceState);
}

void CFileEditCtrl::OnNcLButtonDown(LPARAM lParam) {
    Default();
    if (HitBrowse(PointFrom(lParam)) && !(m_nFaceState & FEB_DISABLED)) {
        // Taking the focus first clears the flat look through WM_SETFOCUS, so the pressed face is
        // painted without it. With the capture set next, the moves and the release arrive as
        // client messages even outside the window.
        SetFocus();
        ::SetCapture(m_hWnd);
        m_bPressing = TRUE;
        PaintBrowseFace(FEB_DOWN);
    }
}

// While a flat box tracks the mouse it holds the capture, so a click on the button arrives here
// with client coordinates instead of as a non-client message.
void CFileEditCtrl::OnLButtonDown(LPARAM lParam) {
    Default();
    if (!(GetBoxFlags() & FEF_FLAT) || (m_nFaceState & FEB_DISABLED)) return;
    POINT point = PointFrom(lParam);
    ClientToScreen(&point);
    if (HitBrowse(point)) {
        ::SetCapture(m_hWnd);
        m_bPressing = TRUE;
        PaintBrowseFace(FEB_DOWN);
    }
}

void CFileEditCtrl::OnMouseMove(LPARAM lParam) {
    Default();
    POINT point = PointFrom(lParam);
    ClientToScreen(&point);
    if (m_bPressing) {
        // Dragging off the button raises it and dragging back presses it again; the comparison
        // avoids repainting on every move.
        int wanted = HitBrowse(point) ? FEB_DOWN : FEB_UP;
        if (m_nFaceState != wanted) PaintBrowseFace(wanted);
        return;
    }
    if (!(GetBoxFlags() & FEF_FLAT) || ::GetFocus() == m_hWnd) return;
    // Without the capture the box would not learn that the mouse has left it, and would stay
    // raised.
    if (::GetCapture() != m_hWnd) ::SetCapture(m_hWnd);
    SetFlatLook(FALSE);
    RECT window{};
    GetWindowRect(&window);
    if (::PtInRect(&window, point)) {
        // Windows sends no WM_SETCURSOR while the mouse is captured, so the cursor is chosen here.
        RECT client{};
        GetClientRect(&client);
        ClientToScreen(&client);
        ::SetCursor(::LoadCursor(nullptr, ::PtInRect(&client, point) ? IDC_IBEAM : IDC_ARROW));
    } else {
        ::ReleaseCapture();
        SetFlatLook(TRUE);
    }
}

void CFileEditCtrl::OnNcMouseMove() {
    Default();
    // Entering over the border or button starts the same tracking as entering over the text;
    // OnMouseMove ends it.
    if ((GetBoxFlags() & FEF_FLAT) && ::GetFocus() != m_hWnd) {
        ::SetCapture(m_hWnd);
        SetFlatLook(FALSE);
    }
}

void CFileEditCtrl::OnLButtonUp(LPARAM lParam) {
    Default();
    if (!m_bPressing) return;
    ::ReleaseCapture();
    // Cleared before RunBrowse, whose modal picker lets further mouse and focus messages reach
    // this box.
    m_bPressing = FALSE;
    if (m_nFaceState != FEB_UP) PaintBrowseFace(FEB_UP);
    POINT point = PointFrom(lParam);
    ClientToScreen(&point);
    // Releasing elsewhere cancels the click.
    if (HitBrowse(point)) RunBrowse();
}

void CFileEditCtrl::OnKillFocus() {
    // Losing the focus in the middle of a press abandons it, so a later release opens nothing.
    if (m_bPressing) {
        ::ReleaseCapture();
        m_bPressing = FALSE;
        if (!(m_nFaceState & FEB_UP)) PaintBrowseFace(FEB_UP);
    }
    Default();
    SetFlatLook(TRUE);
}

void CFileEditCtrl::OnDropFiles(HDROP hDrop) {
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    if (!hDrop) return;  // no drop record: nothing to compose
    UINT count = ::DragQueryFileA(hDrop, 0xFFFFFFFF, nullptr, 0);
    DWORD flags = GetBoxFlags();
    // A folder box and a single-file open box take one path; a save box is not limited here.
    bool firstOnly = (flags & FEF_FOLDER) || ((flags & FEF_OPEN) && !(flags & FEF_MULTI));
    if (firstOnly && count > 1) count = 1;
    CString text;
    bool haveFirst = false;
    int folderLength = 0;
    for (UINT i = 0; i < count; ++i) {
        char buffer[MAX_PATH] = {};
        if (!::DragQueryFileA(hDrop, i, buffer, MAX_PATH)) continue;
        CString path(buffer);
        // Shortcuts are resolved before the folders are compared, so the comparison uses the
        // targets' paths.
        if (pathtext::IsShortcutToFollow(path, flags)) ResolveShortcut(path);
        if (!haveFirst) {
            haveFirst = true;
            text = path;
            folderLength = pathtext::FolderLength(path);
            continue;
        }
        // The length test keeps memcmp inside the path. With a first path "C:\\a\\x.txt" and a
        // folder length of 5, "C:\\a\\y.txt" shrinks to "y.txt", while a file from another folder
        // keeps its full path.
        if (folderLength > 0 && path.GetLength() >= folderLength &&
            std::memcmp(path.GetString(), text.GetString(), static_cast<size_t>(folderLength)) == 0)
            path = path.Mid(folderLength);
        text += "; ";
        text += path;
    }
    ::DragFinish(hDrop);
    bool takeText = true;
    if (GetParent()) {
        FileEditNotify notify{};
        notify.pstrText = &text;
        // A non-zero answer from the parent means that the text is not to be put into the box.
        takeText = SendNotify(notify, FEN_DROPPED) == 0;
    }
    if (takeText) SetWindowText(text);
}

LRESULT CFileEditCtrl::OnNotify(NMHDR* pHeader) {
    if (!pHeader || pHeader->hwndFrom != m_wndTips.m_hWnd) return Default();
    const char* text = nullptr;
    // The ids are those given in EnsureToolTips: 1 for the button, 2 for the text area.
    if (pHeader->idFrom == 1 && (GetBoxFlags() & FEF_BTNTIP)) text = "Browse";
    if (pHeader->idFrom == 2 && (GetBoxFlags() & FEF_TEXTTIP)) text = m_strTextTip;
    if (pHeader->code == TTN_GETDISPINFOA) {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(pHeader);
        // An empty text keeps the tooltip from appearing, which is how a tip that is switched off
        // stays hidden.
        info->lpszText = const_cast<char*>(text ? text : "");
    } else if (pHeader->code == TTN_GETDISPINFOW) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(pHeader);
        // The length -1 converts the ending NUL as well. The call returns 0 when the result
        // doesn't fit into 80 characters, and the tip is then left empty.
        int written = ::MultiByteToWideChar(CP_ACP, 0, text ? text : "", -1, info->szText, 80);
        if (!written) info->szText[0] = L'\0';
        info->szText[79] = L'\0';
        info->lpszText = info->szText;
    } else {
        return Default();
    }
    return TRUE;
}

// OnNcCalcSize destroys the tooltip when the layout changes; the next relayed message creates it
// here with the current rectangles.
void CFileEditCtrl::EnsureToolTips() {
    if (m_wndTips.IsWindow()) return;
    if (!m_wndTips.Create(m_hWnd)) return;
    m_wndTips.Activate(true);
    m_wndTips.SetFont(GetFont());
    // The button lies outside the client area: window-relative, then client coordinates.
    RECT window{};
    GetWindowRect(&window);
    RECT button = m_rcBrowse;
    ::OffsetRect(&button, window.left, window.top);
    ScreenToClient(&button);
    RECT client{};
    GetClientRect(&client);
    m_wndTips.AddTool(m_hWnd, 1, button);
    m_wndTips.AddTool(m_hWnd, 2, client);
}

BOOL CFileEditCtrl::PreTranslateMessage(MSG* pMsg) {
    if (pMsg && (m_dwBoxFlags & (FEF_BTNTIP | FEF_TEXTTIP))) {
        EnsureToolTips();
        if (m_wndTips.IsWindow()) m_wndTips.RelayEvent(pMsg);
    }
    // The tooltip just listens; FALSE lets the message go on to its normal handling.
    return FALSE;
}

// Mouse messages reach the tooltip from here too, so the tips work without a message loop
// that calls PreTranslateMessage. Non-client moves are relayed as client ones: the tools
// are in client coordinates.
void CFileEditCtrl::RelayToolTip(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!(m_dwBoxFlags & (FEF_BTNTIP | FEF_TEXTTIP))) return;
    MSG relayed{m_hWnd, msg, wParam, lParam, static_cast<DWORD>(::GetMessageTime()), {}};
    DWORD pos = ::GetMessagePos();
    relayed.pt = POINT{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
    if (msg == WM_NCMOUSEMOVE || msg == WM_NCLBUTTONDOWN) {
        POINT point = PointFrom(lParam);
        // Non-client messages carry screen coordinates, client ones client coordinates, so the
        // point is converted together with the message number.
        ScreenToClient(&point);
        relayed.message = msg == WM_NCMOUSEMOVE ? WM_MOUSEMOVE : WM_LBUTTONDOWN;
        relayed.lParam = MAKELPARAM(point.x, point.y);
    }
    PreTranslateMessage(&relayed);
}

// The first exchange attaches the control to the dialog item and applies the flags, throwing if
// either fails. Later exchanges leave the flags alone and, when saving, parse the text so that the
// names are up to date.
void DDX_FileEditBox(CDataExchange* pDX, int nIDC, CFileEditCtrl& rControl, DWORD dwFlags) {
    if (!rControl.m_hWnd) {
        if (!rControl.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd->m_hWnd) || !rControl.SetBoxFlags(dwFlags))
            throw CNotSupportedException();
        return;
    }
    if (pDX->m_bSaveAndValidate) rControl.GetFirstPathPos();
}
