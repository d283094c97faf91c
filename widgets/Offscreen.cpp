/*
 * Keeps one bitmap selected in a memory context and hands it out again until a request outgrows
 * it.
 */
#include "widgets/Offscreen.h"

void COffscreen::ReleaseBitmap() {
    m_selection.reset();  // a selected bitmap cannot be deleted
    m_bitmap.reset();
    m_width = m_height = 0;
}

HDC COffscreen::Prepare(HDC like, int width, int height, bool* remade) {
    *remade = false;
    // Both sides must fit: after 200 x 100, a request for 150 x 80 reuses the picture, but 150 x
    // 120 remakes it.
    if (m_bitmap.valid() && width <= m_width && height <= m_height) return m_dc.get();
    *remade = true;
    ReleaseBitmap();
    m_dc.reset(::CreateCompatibleDC(like));
    if (!m_dc || !m_bitmap.CreateCompatibleBitmap(like, width, height)) {
        m_bitmap.reset();
        return nullptr;
    }
    m_selection.emplace(m_dc.get(), m_bitmap);
    m_width = width;
    m_height = height;
    return m_dc.get();
}
