// CMemoryDC: stands for a target device context while a picture is drawn into an off-screen
// picture the caller keeps from paint to paint, and copies the target's clipping box of it
// to the target in one step when it goes out of scope. The picture uses the target's
// logical coordinates from (0, 0): a window's client coordinates. For a printing target it
// draws straight to the target.
#pragma once

#include "framework/Gdi.h"
#include "widgets/Offscreen.h"

class CMemoryDC : public CDC {
public:
    // picture: the size of the picture (the client area).
    CMemoryDC(CDC* pDC, COffscreen& offscreen, SIZE picture);
    ~CMemoryDC() override;

    // The logical rectangle this paint copies to the target (the target's clipping box).
    const RECT& GetRect() const noexcept { return m_rect; }
    // Drawing goes to the kept picture (not straight to a printing target).
    bool IsOffscreen() const noexcept { return m_bMemDC && m_hDC; }
    // The kept picture was made for this paint: it holds nothing yet.
    bool IsFresh() const noexcept { return m_bFresh; }

private:
    CDC* m_pDC;
    RECT m_rect{};
    BOOL m_bMemDC;
    bool m_bFresh = false;
};
