// COffscreen: a memory device context with a bitmap selected into it, kept from one paint to
// the next so that a control that repaints often (a progress bar moves with every block
// sent) does not make and free a context and a bitmap each time, and can keep its last
// picture and redraw only what changed. It is remade only when a paint needs a larger
// picture than the one it holds.
#pragma once

#include "framework/Gdi.h"
#include "framework/Handles.h"

#include <optional>

class COffscreen {
public:
    COffscreen() = default;
    COffscreen(const COffscreen&) = delete;
    COffscreen& operator=(const COffscreen&) = delete;

    // A context compatible with like that holds a picture of at least width x height;
    // null when the system cannot make one. *remade tells that the picture was made anew
    // and so holds nothing yet.
    HDC Prepare(HDC like, int width, int height, bool* remade);
    // The context as it is (null before the first Prepare), e.g. to measure text.
    HDC Context() const noexcept { return m_bitmap.valid() ? m_dc.get() : nullptr; }

private:
    void ReleaseBitmap();

    // In this order so that the context's own bitmap is selected back before ours goes, and
    // ours goes before the context.
    CMemoryDCHandle m_dc;
    CBitmap m_bitmap;
    std::optional<CSelection> m_selection;
    int m_width = 0;
    int m_height = 0;
};
