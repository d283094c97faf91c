// ProgressLook: everything a text progress bar's picture depends on, with the two steps a
// bar that repaints often needs: the part of the picture that differs between two looks,
// and drawing one look within a part of the picture. A bar that keeps its last picture
// then redraws, and copies to the screen, only the columns its edge crossed and the
// caption's box when the caption changed.
#pragma once

#include "framework/Gdi.h"
#include "framework/String.h"

#include <windows.h>

struct ProgressLook {
    int width = 0;   // the picture, from (0, 0): the client area
    int height = 0;
    int filled = 0;  // columns of the filled part, 0..width
    COLORREF bar = 0;
    COLORREF background = 0;
    COLORREF text = 0;         // over the empty part
    COLORREF textOverBar = 0;  // over the filled part
    HGDIOBJ font = nullptr;
    CString caption;      // centred over the whole bar; empty: no text
    RECT captionBox{};    // where the caption's glyphs may reach (see MeasureCaption)
};

// Sets look.captionBox for look.caption drawn with look.font into dc: the full height, and
// the caption's width centred as DrawText centres it, widened on each side by what glyphs
// may reach past their advance widths; empty for no caption.
void MeasureCaption(HDC dc, ProgressLook& look);

// The smallest rectangle that holds every pixel in which pictures of the two looks differ:
// the whole picture when they differ in size, colours or font.
RECT ChangedArea(const ProgressLook& shown, const ProgressLook& next);

// Draws look into dc within area (picture coordinates, which are dc's logical ones): the
// filled part in the bar colour, the rest in the background colour, and the caption in
// the text colour of the part it lies over.
void DrawLook(CDC& dc, const ProgressLook& look, const RECT& area);
