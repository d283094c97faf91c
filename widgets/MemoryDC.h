// CMemoryDC: stands for a target device context while a picture is drawn into an off-screen
// context the caller keeps, and copies the finished picture to the target's clipping box in
// one step when it goes out of scope. For a printing target it draws straight to the target.
#pragma once

#include "framework/Gdi.h"
#include "widgets/Offscreen.h"

class CMemoryDC : public CDC {
public:
    CMemoryDC(CDC* pDC, COffscreen& offscreen);
    ~CMemoryDC() override;

    // The logical rectangle the picture covers (the target's clipping box).
    const RECT& GetRect() const noexcept { return m_rect; }

private:
    CDC* m_pDC;
    RECT m_rect{};
    BOOL m_bMemDC;
};
