#include "widgets/MemoryDC.h"

CMemoryDC::CMemoryDC(CDC* pDC) : m_pDC(pDC), m_bMemDC(!pDC->IsPrinting()) {
    if (m_bMemDC) {
        pDC->GetClipBox(&m_rect);
        m_ownedDC.reset(::CreateCompatibleDC(*pDC));
        m_hDC = m_ownedDC.get();
        if (m_hDC && m_bitmap.CreateCompatibleBitmap(*pDC, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top)) {
            m_pOldBitmap = static_cast<HBITMAP>(::SelectObject(m_hDC, m_bitmap));
            SetWindowOrg(m_rect.left, m_rect.top);
        }
    } else {
        m_hDC = pDC->m_hDC;  // borrowed: drawing goes straight to the printer
        m_bPrinting = pDC->m_bPrinting;
    }
}

CMemoryDC::~CMemoryDC() {
    if (m_bMemDC) {
        if (m_hDC && m_bitmap.valid()) {
            ::BitBlt(*m_pDC, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, m_hDC,
                     m_rect.left, m_rect.top, SRCCOPY);
            ::SelectObject(m_hDC, m_pOldBitmap);
        }
    }
    m_hDC = nullptr;
    m_bitmap.reset();  // the bitmap first, then the context (m_ownedDC)
}
