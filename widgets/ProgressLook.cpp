/*
 * Works out which pixels differ between two looks and paints a look within a given area.
 * MeasureCaption must have set captionBox first: ChangedArea takes it as the caption's extent, and
 * DrawLook skips the caption when the box misses the area. No state is kept here; the caller holds
 * the looks.
 */
#include "widgets/ProgressLook.h"

#include <algorithm>

namespace {

const UINT kCaptionFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

// Leaves out filled and caption, whose changes ChangedArea confines to smaller rectangles.
bool SameFrame(const ProgressLook& a, const ProgressLook& b) {
    return a.width == b.width && a.height == b.height && a.bar == b.bar && a.background == b.background &&
           a.text == b.text && a.textOverBar == b.textOverBar && a.font == b.font;
}

void Include(RECT& area, const RECT& part) {
    RECT sum;
    ::UnionRect(&sum, &area, &part);  // an empty rectangle adds nothing
    area = sum;
}

// The caption over the whole bar, clipped to part, in one colour.
void DrawCaptionWithin(CDC& dc, const ProgressLook& look, const RECT& part, COLORREF colour) {
    if (::IsRectEmpty(&part)) return;
    // IntersectClipRect only narrows the clip, so without the restore the second pass would stay
    // confined to the first one's part.
    const int saved = dc.SaveDC();
    dc.IntersectClipRect(part.left, part.top, part.right, part.bottom);
    dc.SetTextColor(colour);
    RECT whole{0, 0, look.width, look.height};
    dc.DrawText(look.caption, look.caption.GetLength(), &whole, kCaptionFormat);
    dc.RestoreDC(saved);
}

}  // namespace

void MeasureCaption(HDC dc, ProgressLook& look) {
    look.captionBox = RECT{};
    if (look.caption.IsEmpty()) return;
    CSelection font(dc, look.font);
    SIZE extent{};
    TEXTMETRICA metrics{};
    if (!::GetTextExtentPoint32A(dc, look.caption, look.caption.GetLength(), &extent) ||
        !::GetTextMetricsA(dc, &metrics)) {
        look.captionBox = RECT{0, 0, look.width, look.height};  // unknown: all of it
        return;
    }
    // Italic and overhanging glyphs reach past the advance widths the extent adds up.
    const int reach = metrics.tmAveCharWidth + metrics.tmOverhang + 1;
    // With width 200, extent 40 and reach 8, left is 80 - 8 = 72 and the right edge 72 + 40 + 16 =
    // 128.
    const int left = (look.width - static_cast<int>(extent.cx)) / 2 - reach;
    look.captionBox = RECT{std::max(left, 0), 0, std::min(left + static_cast<int>(extent.cx) + 2 * reach, look.width), look.height};
}

RECT ChangedArea(const ProgressLook& shown, const ProgressLook& next) {
    if (!SameFrame(shown, next)) return RECT{0, 0, next.width, next.height};
    RECT area{};
    // An edge moving from 50 to 53, or back, gives columns 50 to 52, as a RECT's right side is
    // exclusive.
    if (shown.filled != next.filled)
        Include(area, RECT{std::min(shown.filled, next.filled), 0, std::max(shown.filled, next.filled), next.height});
    if (shown.caption != next.caption) {
        // The old box counts too, or leftovers of a wider old caption would remain.
        Include(area, shown.captionBox);
        Include(area, next.captionBox);
    }
    return area;
}

void DrawLook(CDC& dc, const ProgressLook& look, const RECT& area) {
    const RECT filled{0, 0, look.filled, look.height};
    const RECT empty{look.filled, 0, look.width, look.height};
    RECT filledPart{}, emptyPart{};
    if (::IntersectRect(&filledPart, &filled, &area)) dc.FillSolidRect(filledPart, look.bar);
    if (::IntersectRect(&emptyPart, &empty, &area)) dc.FillSolidRect(emptyPart, look.background);

    RECT captionPart;
    if (look.caption.IsEmpty() || !::IntersectRect(&captionPart, &look.captionBox, &area)) return;
    CSelection font(dc, look.font);
    dc.SetBkMode(TRANSPARENT);
    // Both passes lay the text out over the whole bar, so a glyph crossing the edge changes colour
    // exactly there.
    DrawCaptionWithin(dc, look, filledPart, look.textOverBar);
    DrawCaptionWithin(dc, look, emptyPart, look.text);
}
