#include "host/HostSnapshot.h"

#include "framework/Gdi.h"

#include <memory>
#include <vector>

namespace {

struct WindowDcRelease {
    HWND window;
    void operator()(HDC dc) const { ::ReleaseDC(window, dc); }
};
struct DcDelete {
    void operator()(HDC dc) const { ::DeleteDC(dc); }
};
struct ObjectDelete {
    void operator()(void* object) const { ::DeleteObject(static_cast<HGDIOBJ>(object)); }
};

// The visible top-level windows of the window's thread that lie above it, lowest first.
std::vector<HWND> WindowsAbove(HWND window) {
    std::vector<HWND> above;
    const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
    for (HWND w = ::GetWindow(window, GW_HWNDPREV); w; w = ::GetWindow(w, GW_HWNDPREV))
        if (::IsWindowVisible(w) && ::GetWindowThreadProcessId(w, nullptr) == thread) above.push_back(w);
    return above;
}

void CopyWindow(HDC target, const RECT& frame, HWND source) {
    RECT rect;
    ::GetWindowRect(source, &rect);
    ::RedrawWindow(source, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    std::unique_ptr<HDC__, WindowDcRelease> dc(::GetWindowDC(source), WindowDcRelease{source});
    if (!dc) return;
    ::BitBlt(target, rect.left - frame.left, rect.top - frame.top, rect.right - rect.left, rect.bottom - rect.top,
             dc.get(), 0, 0, SRCCOPY);
}

}  // namespace

bool SaveWindowPicture(HWND window, const std::string& path) {
    RECT frame;
    if (!::IsWindow(window) || !::GetWindowRect(window, &frame)) return false;
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    if (width <= 0 || height <= 0) return false;

    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;  // bottom-up, as a BMP file stores its rows
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    void* bits = nullptr;
    std::unique_ptr<void, ObjectDelete> bitmap(
        ::CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
    std::unique_ptr<HDC__, DcDelete> memory(::CreateCompatibleDC(nullptr));
    if (!bitmap || !memory || !bits) return false;
    const HGDIOBJ previous = ::SelectObject(memory.get(), bitmap.get());

    CopyWindow(memory.get(), frame, window);
    const std::vector<HWND> above = WindowsAbove(window);
    for (auto it = above.rbegin(); it != above.rend(); ++it) CopyWindow(memory.get(), frame, *it);
    ::GdiFlush();
    ::SelectObject(memory.get(), previous);

    return SaveDibFile(path.c_str(), header, bits);
}
