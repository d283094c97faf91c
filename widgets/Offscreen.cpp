#include "widgets/Offscreen.h"

COffscreen::~COffscreen() { ReleaseBitmap(); }

void COffscreen::ReleaseBitmap() {
    if (m_original) ::SelectObject(m_dc.get(), m_original);  // a selected bitmap cannot be deleted
    m_original = nullptr;
    m_bitmap.reset();
    m_width = m_height = 0;
}

HDC COffscreen::Prepare(HDC like, int width, int height) {
    if (m_bitmap.valid() && width <= m_width && height <= m_height) return m_dc.get();
    ReleaseBitmap();
    m_dc.reset(::CreateCompatibleDC(like));
    if (!m_dc || !m_bitmap.CreateCompatibleBitmap(like, width, height)) return nullptr;
    m_original = ::SelectObject(m_dc.get(), m_bitmap);
    m_width = width;
    m_height = height;
    return m_dc.get();
}
