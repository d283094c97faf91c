/*
 * Builds the picture in memory: each window paints what is pending and is copied from its own
 * window DC into a 24-bit DIB section, whose bits then go to SaveDibFile.
 */
#include "host/HostSnapshot.h"

#include "framework/Gdi.h"
#include "host/HostText.h"

#include <vector>

namespace {

// The visible top-level windows of the window's thread that lie above it, lowest first.
std::vector<HWND> WindowsAbove(HWND window) {
    std::vector<HWND> above;
    const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
    // GW_HWNDPREV steps towards the top of the Z order.
    for (HWND w = ::GetWindow(window, GW_HWNDPREV); w; w = ::GetWindow(w, GW_HWNDPREV))
        if (::IsWindowVisible(w) && ::GetWindowThreadProcessId(w, nullptr) == thread) above.push_back(w);
    return above;
}

void CopyWindow(CDC& target, const RECT& frame, HWND source) {
    RECT rect;
    ::GetWindowRect(source, &rect);
    ::RedrawWindow(source, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    CWindowDC dc(source);
    if (!dc.GetSafeHdc()) return;
    // Positions are relative to the frame: with the frame's left at 100, a window at 150 lands at
    // x 50. Parts outside the bitmap are clipped.
    target.BitBlt(rect.left - frame.left, rect.top - frame.top, rect.right - rect.left, rect.bottom - rect.top, dc,
                  0, 0, SRCCOPY);
}

}  // namespace

bool SaveWindowPicture(HWND window, const std::string& path) {
    RECT frame;
    if (!::IsWindow(window) || !::GetWindowRect(window, &frame)) return false;
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    if (width <= 0 || height <= 0) return false;

    void* bits = nullptr;
    CBitmap bitmap;  // bottom-up, as a BMP file stores its rows
    if (!bitmap.CreateDibSection(width, height, 24, nullptr, 0, &bits)) return false;
    CCompatibleDC memory(nullptr);
    if (!memory.GetSafeHdc() || !bits) return false;
    {
        // The inner block ends the selection before the file is written. GdiFlush completes
        // batched drawing first, because the bits are then read straight from memory.
        CSelection selected(memory, bitmap);
        CopyWindow(memory, frame, window);
        const std::vector<HWND> above = WindowsAbove(window);
        for (auto it = above.rbegin(); it != above.rend(); ++it) CopyWindow(memory, frame, *it);
        ::GdiFlush();
    }

    // The section's own layout, for the file.
    BITMAPINFOHEADER header = {};
    // biSizeImage may stay zero for BI_RGB, and the positive height says that the rows run
    // bottom-up.
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // The bits belong to the bitmap, so it has to live until this call returns.
    return SaveDibFile(path.c_str(), header, bits);
}

void PrintSnapshot(HWND window, const std::string& path) {
    PrintLine((SaveWindowPicture(window, path) ? "snapshot saved \"" : "snapshot failed \"") + path + "\"");
}
