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
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    return previous;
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
        Paint(reinterpret_cast<HDC>(wParam));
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
    CMemoryDC dc(&targetDC, m_offscreen);

    RECT client{};
    GetClientRect(&client);
    // Past the maximum the bar is simply full.
    const int clientWidth = client.right - client.left;
    RECT filled = client;
    filled.right = client.left + std::min(FilledWidth(clientWidth), clientWidth);
    RECT empty = client;
    empty.left = filled.right;
    dc.FillSolidRect(filled, m_crBar);
    dc.FillSolidRect(empty, m_crBk);

    if (!m_bShowText) return;
    CString text = GetDisplayText();
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT));
    CSelection fontSelection(dc, font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
    dc.SetBkMode(TRANSPARENT);
    const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    // Regions are in device units: the memory context's origin sits at the picture's corner.
    const RECT& picture = dc.GetRect();
    CRgn region;
    region.CreateRectRgnIndirect(filled);
    ::OffsetRgn(region, -picture.left, -picture.top);
    dc.SelectClipRgn(region);
    dc.SetTextColor(m_crTextOverBar);
    RECT area = client;
    dc.DrawText(text, text.GetLength(), &area, format);
    region.reset();
    region.CreateRectRgnIndirect(empty);
    ::OffsetRgn(region, -picture.left, -picture.top);
    dc.SelectClipRgn(region);
    dc.SetTextColor(m_crText);
    area = client;
    dc.DrawText(text, text.GetLength(), &area, format);
    dc.SelectClipRgn(nullptr);
}
