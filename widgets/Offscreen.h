// COffscreen: a memory device context with a bitmap selected into it, kept from one paint to
// the next so that a control that repaints often (a progress bar moves with every block
// sent) does not make and free a context and a bitmap each time. It is remade only when a
// paint needs a larger picture than the one it holds.
#pragma once

#include "framework/Gdi.h"
#include "framework/Handles.h"

class COffscreen {
public:
    COffscreen() = default;
    ~COffscreen();
    COffscreen(const COffscreen&) = delete;
    COffscreen& operator=(const COffscreen&) = delete;

    // A context compatible with like that holds a picture of at least width x height;
    // null when the system cannot make one.
    HDC Prepare(HDC like, int width, int height);

private:
    void ReleaseBitmap();

    CMemoryDCHandle m_dc;  // declared first: deleted after the bitmap
    CBitmap m_bitmap;
    HGDIOBJ m_original = nullptr;  // the context's own bitmap, selected back before ours goes
    int m_width = 0;
    int m_height = 0;
};
