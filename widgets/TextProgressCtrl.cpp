#include "widgets/TextProgressCtrl.h"

#include "framework/Gdi.h"
#include "widgets/MemoryDC.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {
// floor(scale x distance / span) for distance >= 0 and span > 0, in 64 bits: a distance and
// a span of two ints stay below 2^32, a scale of an int below 2^31, so the product fits.
long long ScaleDown(long long scale, long long distance, long long span) { return scale * distance / span; }

int SaturateToInt(long long value) { return value > INT_MAX ? INT_MAX : static_cast<int>(value); }
}  // namespace

CTextProgressCtrl::CTextProgressCtrl()
    : m_crBar(::GetSysColor(COLOR_HIGHLIGHT)),
      m_crBk(::GetSysColor(COLOR_WINDOW)),
      m_crText(::GetSysColor(COLOR_HIGHLIGHT)),
      m_crTextOverBar(::GetSysColor(COLOR_WINDOW)) {}

bool CTextProgressCtrl::Create(DWORD style, const RECT& rect, HWND parent, UINT id) {
    INITCOMMONCONTROLSEX init{sizeof init, ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&init);
    return CreateEx(0, PROGRESS_CLASSA, nullptr, style, rect, parent, id);
}

int CTextProgressCtrl::SetPos(int nPos) {
    if (!IsWindow()) return -1;
    int previous = m_nPos;
    m_nPos = nPos;
    RECT client{};
    GetClientRect(&client);
    const int width = FilledWidth(client.right - client.left);
    if (width != m_nBarWidth) {
        m_nBarWidth = width;
        RepaintNow(AreaToRepaint());
    }
    return previous;
}

void CTextProgressCtrl::RepaintNow(const RECT& area) {
    // No erase: painting covers every pixel it is asked for. The paint message goes straight
    // to the window, as RDW_UPDATENOW would send it, without asking the system first whether
    // anything needs painting (two round trips to the wineserver under Wine); a hidden
    // window keeps its invalid area for when it is shown, as with RDW_UPDATENOW.
    ::InvalidateRect(m_hWnd, &area, FALSE);
    if (IsWindowVisible()) SendMessage(WM_PAINT);
}

RECT CTextProgressCtrl::AreaToRepaint() const {
    RECT client{};
    GetClientRect(&client);
    HDC measuring = m_offscreen.Context();
    if (!m_shown || !measuring || m_bScreenBehind) return client;
    const RECT area = ChangedArea(*m_shown, LookNow(measuring));
    // A width change past the maximum changes no pixel; it still repaints, as every one does.
    return ::IsRectEmpty(&area) ? client : area;
}

ProgressLook CTextProgressCtrl::LookNow(HDC measuring) const {
    RECT client{};
    GetClientRect(&client);
    ProgressLook look;
    look.width = client.right - client.left;
    look.height = client.bottom - client.top;
    // Past the maximum the bar is simply full.
    look.filled = std::min(FilledWidth(look.width), look.width);
    look.bar = m_crBar;
    look.background = m_crBk;
    look.text = m_crText;
    look.textOverBar = m_crTextOverBar;
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT));
    look.font = font ? font : ::GetStockObject(DEFAULT_GUI_FONT);
    if (m_bShowText) look.caption = GetDisplayText();
    if (m_shown && m_shown->caption == look.caption && m_shown->font == look.font && m_shown->width == look.width &&
        m_shown->height == look.height) {
        look.captionBox = m_shown->captionBox;
    } else {
        MeasureCaption(measuring, look);
    }
    return look;
}

long long CTextProgressCtrl::Distance() const {
    const long long distance = static_cast<long long>(m_nPos) - m_nMin;
    return distance < 0 ? -distance : distance;
}

long long CTextProgressCtrl::Span() const { return static_cast<long long>(m_nMax) - m_nMin; }

int CTextProgressCtrl::FilledWidth(int clientWidth) const {
    // An empty range has no filled width; it paints nothing either.
    if (Span() <= 0) return 0;
    return SaturateToInt(ScaleDown(clientWidth, Distance(), Span()));
}

CString CTextProgressCtrl::GetDisplayText() const {
    if (!m_strText.IsEmpty()) return m_strText;
    CString text;
    if (Span() > 0) text.Format("%lld%%", ScaleDown(100, Distance(), Span()));
    return text;
}

LRESULT CTextProgressCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT: {
        CPaintDC dc(m_hWnd);
        Paint(dc);
        return 0;
    }
    case WM_PRINTCLIENT:
        Print(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return TRUE;
    case WM_SIZE: {
        LRESULT result = Default();
        m_nBarWidth = -1;
        return result;
    }
    case WM_SETTEXT:
        return OnSetText(reinterpret_cast<const char*>(lParam));
    case WM_GETTEXT:
        return OnGetText(static_cast<int>(wParam), reinterpret_cast<char*>(lParam));
    case WM_GETTEXTLENGTH:
        return m_strText.GetLength();
    default:
        break;
    }
    return CProgressCtrl::WindowProc(msg, wParam, lParam);
}

LRESULT CTextProgressCtrl::OnSetText(const char* text) {
    LRESULT result = Default();
    const char* newText = text ? text : "";
    if (m_strText != newText) {
        m_strText = newText;
        Invalidate(true);
    }
    return result;
}

LRESULT CTextProgressCtrl::OnGetText(int size, char* buffer) const {
    if (!buffer || size <= 0) return 0;
    int length = m_strText.GetLength();
    if (length > size - 1) length = size - 1;
    std::memcpy(buffer, m_strText.GetString(), static_cast<size_t>(length));
    buffer[length] = '\0';
    return length;
}

void CTextProgressCtrl::Paint(HDC target) {
    if (m_nMin >= m_nMax) return;  // an empty range: the paint request still ends
    CDC targetDC(target);
    RECT client{};
    GetClientRect(&client);
    CMemoryDC dc(&targetDC, m_offscreen, SIZE{client.right, client.bottom});
    if (!dc.IsOffscreen()) {
        DrawLook(dc, LookNow(dc), client);
        return;
    }
    const ProgressLook look = LookNow(dc);
    const RECT changed = dc.IsFresh() || !m_shown ? client : ChangedArea(*m_shown, look);
    DrawLook(dc, look, changed);
    m_shown = look;
    // A paint of a part only (the window was partly uncovered, or lies partly outside its
    // parent) may leave changed pixels outside it: until a paint copies the whole client
    // area, repaints copy all of it.
    RECT copied;
    ::IntersectRect(&copied, &changed, &dc.GetRect());
    if (!::EqualRect(&copied, &changed)) {
        m_bScreenBehind = true;
    } else if (::EqualRect(&dc.GetRect(), &client)) {
        m_bScreenBehind = false;
    }
}

void CTextProgressCtrl::Print(HDC target) {
    if (m_nMin >= m_nMax) return;
    CDC dc(target);
    const ProgressLook look = LookNow(dc);
    DrawLook(dc, look, RECT{0, 0, look.width, look.height});
}
