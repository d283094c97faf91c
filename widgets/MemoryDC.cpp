/*
 * Gives a paint one context to draw on, either the caller's kept picture or the printer itself;
 * the constructor chooses, and the destructor copies the clipped part of a kept picture to the
 * target.
 */
#include "widgets/MemoryDC.h"

CMemoryDC::CMemoryDC(CDC* pDC, COffscreen& offscreen, SIZE picture)
    : m_pDC(pDC), m_bMemDC(!pDC->IsPrinting()) {
    if (m_bMemDC) {
        pDC->GetClipBox(&m_rect);
        // Limits the final copy to the picture: a clip box of (-5, 0, 50, 20) over a 40 x 30
        // picture becomes (0, 0, 40, 20).
        const RECT bounds{0, 0, picture.cx, picture.cy};
        ::IntersectRect(&m_rect, &m_rect, &bounds);
        m_hDC = offscreen.Prepare(*pDC, picture.cx, picture.cy, &m_bFresh);
    } else {
        m_hDC = pDC->m_hDC;  // borrowed: drawing goes straight to the printer
        m_bPrinting = pDC->m_bPrinting;
    }
}

CMemoryDC::~CMemoryDC() {
    if (IsOffscreen() && !::IsRectEmpty(&m_rect))
        ::BitBlt(*m_pDC, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, m_hDC,
                 m_rect.left, m_rect.top, SRCCOPY);
    m_hDC = nullptr;  // the off-screen context stays with its owner
}
