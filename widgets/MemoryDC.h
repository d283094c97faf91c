// CMemoryDC: stands for a target device context while a picture is drawn and copies the
// finished picture to the target's clipping box in one step when it goes out of scope.
// For a printing target it draws straight to the target.
#pragma once

#include "framework/Gdi.h"

class CMemoryDC : public CDC {
public:
    explicit CMemoryDC(CDC* pDC);
    ~CMemoryDC() override;

    // The logical rectangle the picture covers (the target's clipping box).
    const RECT& GetRect() const noexcept { return m_rect; }

private:
    CBitmap m_bitmap;
    HBITMAP m_pOldBitmap = nullptr;
    CDC* m_pDC;
    RECT m_rect{};
    BOOL m_bMemDC;
    CMemoryDCHandle m_ownedDC;
};
