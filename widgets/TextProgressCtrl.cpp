#include "widgets/TextProgressCtrl.h"

#include "framework/Gdi.h"
#include "widgets/MemoryDC.h"

#include <cstring>

namespace {
// Each step rounded to a double, also where the compiler keeps wider intermediates (x87):
// 0.58 x 100 is 57.99... and truncates to 57, 1.2 x 100 is 120.
double AsDouble(double value) {
    volatile double stored = value;
    return stored;
}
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
    // An empty range has no filled width; it paints nothing either.
    int width = m_nMax != m_nMin
                    ? static_cast<int>(AsDouble(AsDouble(static_cast<double>(m_nPos - m_nMin) / (m_nMax - m_nMin)) *
                                                      (client.right - client.left)))
                    : 0;
    if (width != m_nBarWidth) {
        m_nBarWidth = width;
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    return previous;
}

double CTextProgressCtrl::Fraction() const {
    int distance = m_nPos - m_nMin;
    if (distance < 0) distance = -distance;
    return AsDouble(static_cast<double>(distance) / (m_nMax - m_nMin));
}

CString CTextProgressCtrl::GetDisplayText() const {
    if (!m_strText.IsEmpty()) return m_strText;
    CString text;
    if (m_nMin < m_nMax) text.Format("%d%%", static_cast<int>(AsDouble(Fraction() * 100.0)));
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
    double fraction = Fraction();
    CDC targetDC(target);
    CMemoryDC dc(&targetDC);

    RECT client{};
    GetClientRect(&client);
    RECT filled = client;
    filled.right = client.left + static_cast<int>(AsDouble((client.right - client.left) * fraction));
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
