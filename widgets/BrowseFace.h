// The browse button's face: the system button colours with a raised, pressed, flat or
// disabled look, and the picture or three dots on it, composed off screen and copied to
// the target in one block transfer.
#pragma once

#include <windows.h>

class CButtonImage;

struct BrowseFace {
    RECT rcButton;        // the button, in the target's coordinates
    int nState;           // FEB_* state to paint (already FEB_DISABLED when disabled)
    CButtonImage* pImage;  // null: three dots
    DWORD dwImageFlags;
    bool bFlatGray;       // FEF_FLATGRAY in force
};

// Paints the face into target; false (nothing painted) when the button is narrower or
// lower than 3 pixels.
bool PaintBrowseFaceTo(HDC target, const BrowseFace& face);

// The three dots of a button width x height, moved right and down by offset.
void PaintDots(HDC hdc, int width, int height, COLORREF colour, int offset);

// The grey of a colour.
COLORREF GrayColor(COLORREF colour);
