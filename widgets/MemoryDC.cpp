#include "widgets/MemoryDC.h"

CMemoryDC::CMemoryDC(CDC* pDC, COffscreen& offscreen) : m_pDC(pDC), m_bMemDC(!pDC->IsPrinting()) {
    if (m_bMemDC) {
        pDC->GetClipBox(&m_rect);
        m_hDC = offscreen.Prepare(*pDC, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top);
        if (m_hDC) SetWindowOrg(m_rect.left, m_rect.top);
    } else {
        m_hDC = pDC->m_hDC;  // borrowed: drawing goes straight to the printer
        m_bPrinting = pDC->m_bPrinting;
    }
}

CMemoryDC::~CMemoryDC() {
    if (m_bMemDC && m_hDC)
        ::BitBlt(*m_pDC, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, m_hDC,
                 m_rect.left, m_rect.top, SRCCOPY);
    m_hDC = nullptr;  // the off-screen context stays with its owner
}
