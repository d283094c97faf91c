/*
 * Gives the widget tests surfaces to draw on, windows to host controls and ways to drive and read
 * dialogs. GDI draws into a canvas's memory, and the counting and saving methods read that same
 * memory back after a flush. The recording parent works by messages: a test sets its answers
 * first, lets the control notify it, then inspects the records.
 */
#include "WidgetTestSupport.h"

#include "framework/Com.h"
#include "framework/Gdi.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zkw {

bool MakeShortcut(const char* linkPath, const char* target) {
    HRESULT init = ::CoInitialize(nullptr);
    bool ok = false;
    {
        ComPtr<IShellLinkA> link;
        ComPtr<IPersistFile> file;
        if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                         link.put_void())) &&
            SUCCEEDED(link->SetPath(target)) && SUCCEEDED(link.query(IID_IPersistFile, file))) {
            wchar_t wide[MAX_PATH] = {};
            ::MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, MAX_PATH);
            ok = SUCCEEDED(file->Save(wide, TRUE));
        }
    }  // both released before COM goes
    // A failed CoInitialize, as on a thread already set to another apartment model, must not be
    // balanced; S_FALSE counts as success and must be.
    if (SUCCEEDED(init)) ::CoUninitialize();
    return ok;
}

Canvas::Canvas(int width, int height, COLORREF fill) : m_width(width), m_height(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // The negative height puts row 0 first in memory, and 32-bit rows need no padding, so pixel
    // (x, y) is at index y * width + x.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    m_bitmap.reset(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // The pixels belong to the bitmap, so this pointer is valid only while m_bitmap holds it.
    m_bits = static_cast<DWORD*>(bits);
    m_selection.emplace(m_dc, m_bitmap);
    Fill(fill);
}

COLORREF Canvas::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return CLR_INVALID;
    ::GdiFlush();
    DWORD v = m_bits[y * m_width + x];
    // A DIB pixel is 0x00RRGGBB while a COLORREF is 0x00BBGGRR: 0x00FF8000 in memory comes back as
    // 0x000080FF.
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

void Canvas::Fill(COLORREF colour) {
    RECT all{0, 0, m_width, m_height};
    CBrush brush;
    brush.CreateSolidBrush(colour);
    ::FillRect(m_dc, &all, brush);
}

int Canvas::CountInRow(int y, COLORREF colour) const {
    int n = 0;
    for (int x = 0; x < m_width; ++x) n += Pixel(x, y) == colour;
    return n;
}

int Canvas::Count(COLORREF colour) const {
    int n = 0;
    for (int y = 0; y < m_height; ++y) n += CountInRow(y, colour);
    return n;
}

bool Canvas::Save(const char* name) const {
    ::GdiFlush();
    const char* folder = std::getenv("ZK_PICTURES");
    CString dir = folder && *folder ? CString(folder) : CString("pictures");
    ::CreateDirectoryA(dir, nullptr);
    CString path = dir + "\\" + name + ".bmp";
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = m_width;
    header.biHeight = -m_height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    return SaveDibFile(path, header, m_bits);
}

TestWindow::TestWindow(int width, int height) {
    CreateEx(0, nullptr, "widgets", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, RECT{20, 20, 20 + width, 20 + height},
             nullptr, 0);
    ::ShowWindow(m_hWnd, SW_SHOW);
    ::UpdateWindow(m_hWnd);
}

NotifyParent::NotifyParent() {
    CreateEx(0, nullptr, "parent", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, RECT{40, 40, 540, 240}, nullptr, 0);
    ::ShowWindow(m_hWnd, SW_SHOW);
    ::UpdateWindow(m_hWnd);
}

int NotifyParent::Count(UINT code) const {
    int n = 0;
    for (const Record& r : records) n += r.code == code;
    return n;
}

LRESULT NotifyParent::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NOTIFY) {
        auto* notify = reinterpret_cast<FileEditNotify*>(lParam);
        // Other controls may send just the common header, so the fields after hdr are read only
        // once the code has matched.
        UINT code = notify->hdr.code;
        if (code == FEN_BEFOREBROWSE || code == FEN_AFTERBROWSE || code == FEN_DROPPED) {
            // hadText keeps a null pointer apart from an empty string, since both leave text
            // empty.
            records.push_back({code, notify->pstrText != nullptr, notify->pstrText ? *notify->pstrText : CString()});
            if (code == FEN_BEFOREBROWSE) {
                if (cancelBrowse) notify->nResult = -1;
                if (filterToHand) {
                    // The extra byte carries the terminator. Each browse gets a fresh block, which
                    // passes to the notifying control; nothing here frees it.
                    size_t n = std::strlen(filterToHand) + 1;
                    notify->pszFilter = static_cast<char*>(std::malloc(n));
                    std::memcpy(notify->pszFilter, filterToHand, n);
                }
            }
            return code == FEN_DROPPED ? dropResult : 0;
        }
    }
    return CWnd::WindowProc(msg, wParam, lParam);
}

CString ItemText(HWND dialog, int id) {
    char text[1024] = {};
    ::GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// Returns before the click is handled; a sent message would hold the caller until a modal loop
// opened by the click had ended.
void PostClick(HWND dialog, int id) {
    ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

}  // namespace zkw
