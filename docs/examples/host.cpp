// A small C++ container for ZELKOR.OCX: it creates the control, configures it by name
// through IDispatch for the server given on its command line, registers the native
// callback (which prints every notification on standard output), puts the control into
// atl.dll's host window and starts or stops uploads with two buttons. 32-bit, like the
// control, and a console program so the lines it prints can be read:
//
//   i686-w64-mingw32-g++ -O2 -static host.cpp -o upload-host.exe -lole32 -loleaut32 -luuid
//   upload-host.exe SERVER [PORT]      (a host name or dotted IPv4 address; port 10001)
//
// host/HostMain.cpp in the source tree is a complete host (it also sinks the COM events).
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxAttachControlFn = HRESULT(WINAPI*)(IUnknown*, HWND, IUnknown**);

const int kStartButton = 1;
const int kStopButton = 2;

DWORD g_windowThread;
IDispatch* g_control;
HWND g_host;  // atl.dll's AtlAxWin window that holds the control

// Called by the control for each notification (types 1 to 4). In the synchronous mode it
// runs on the window thread and the upload waits until it returns; in the nonsynchronous
// mode it runs on a thread of the control's own and must not wait for the window thread.
void __stdcall OnUploadNotify(long lType, long lValue, long lParam) {
    const char* thread = ::GetCurrentThreadId() == g_windowThread ? "window" : "notification";
    char line[400];
    switch (lType) {
    case 1: {  // lValue: address of { long lStatus; char szItemName[260]; }, valid during the call
        const char* record = reinterpret_cast<const char*>(static_cast<INT_PTR>(lValue));
        long status = 0;
        std::memcpy(&status, record, sizeof status);
        char name[261] = {};
        std::memcpy(name, record + sizeof status, 260);  // code page 936 text
        std::snprintf(line, sizeof line, "%s: %s", name, status ? "sent" : "failed");
        break;
    }
    case 2:
        std::snprintf(line, sizeof line, "run finished, %s", lValue ? "no file failed" : "some files failed");
        break;
    case 3:
        std::snprintf(line, sizeof line, "server %s", lValue ? "connected" : "not reached, or the connection broke");
        break;
    case 4:
        std::snprintf(line, sizeof line, "upload type %ld", lValue);
        break;
    default:
        return;
    }
    // Whole lines, flushed: in the nonsynchronous mode this runs on another thread.
    std::printf("%s [param %ld, %s thread]\n", line, lParam, thread);
    std::fflush(stdout);
}

VARIANT Text(const wchar_t* text) {
    VARIANT v;
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = ::SysAllocString(text);
    return v;
}

VARIANT Long(long value) {
    VARIANT v;
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    return v;
}

VARIANT Bool(bool value) {
    VARIANT v;
    V_VT(&v) = VT_BOOL;
    V_BOOL(&v) = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// Calls a method of the control by name with its arguments in their declared order; the
// result (if wanted) is the caller's to clear.
HRESULT Call(const wchar_t* name, std::vector<VARIANT> args, VARIANT* result = nullptr) {
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = g_control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (SUCCEEDED(hr)) {
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());  // Invoke takes the last first
        DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                             static_cast<UINT>(reversed.size()), 0};
        if (result) ::VariantInit(result);
        hr = g_control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, nullptr,
                               nullptr);
    }
    for (VARIANT& v : args) ::VariantClear(&v);
    return hr;
}

bool IsTrue(const VARIANT& v) { return V_VT(&v) == VT_BOOL && V_BOOL(&v) != VARIANT_FALSE; }

// False when the server's name does not resolve.
bool Configure(const wchar_t* server, long port) {
    VARIANT resolved;
    Call(L"SetDNSPort", {Text(server), Long(port)}, &resolved);  // resolves at once
    if (!IsTrue(resolved)) return false;
    Call(L"SetUploadPath", {Text(L"/courses/2026")});
    Call(L"SetFilterFileName", {Text(L".doc,.ppt,.pdf,.txt")});  // empty: no file is accepted
    Call(L"SetLimitSizeForFile", {Long(200)});                    // MB
    Call(L"SetLimitSizeForTotal", {Long(1024)});                  // MB
    Call(L"SetMultiDirSeries", {Long(-1)});                       // folders: any depth
    // Captions of the file and folder buttons, as Unicode escapes: "upload files", "upload folder".
    Call(L"SetUploadTypeName", {Text(L"\u4E0A\u4F20\u6587\u4EF6"), Text(L"\u4E0A\u4F20\u6587\u4EF6\u5939")});
    Call(L"ShowUploadType", {Bool(true), Long(1 | 2)});  // files and folder, no courseware
    Call(L"SetNotifyType", {Bool(false)});              // synchronous
    Call(L"RegisterMsgCB", {Long(static_cast<long>(reinterpret_cast<INT_PTR>(&OnUploadNotify))), Long(42)});
    return true;
}

LRESULT CALLBACK FrameProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SIZE: {
        const int cx = LOWORD(lParam), cy = HIWORD(lParam);
        ::MoveWindow(g_host, 0, 0, cx, cy - 40, TRUE);
        ::MoveWindow(::GetDlgItem(window, kStartButton), 8, cy - 34, 100, 28, TRUE);
        ::MoveWindow(::GetDlgItem(window, kStopButton), 116, cy - 34, 100, 28, TRUE);
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == kStartButton || LOWORD(wParam) == kStopButton) {
            VARIANT result;
            Call(LOWORD(wParam) == kStartButton ? L"StartUpload" : L"StopUpload", {}, &result);
            ::VariantClear(&result);
            return 0;
        }
        break;
    case WM_DESTROY:  // the control's host window, a child, goes right after this
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: upload-host SERVER [PORT]\n");
        return 2;
    }
    wchar_t server[256] = {};
    ::MultiByteToWideChar(CP_ACP, 0, argv[1], -1, server, 256);
    const long port = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 10001;
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    g_windowThread = ::GetCurrentThreadId();
    if (FAILED(::OleInitialize(nullptr))) return 1;  // a single-threaded apartment, as the control needs

    HMODULE atl = ::LoadLibraryA("atl.dll");
    auto init = atl ? reinterpret_cast<AtlAxWinInitFn>(reinterpret_cast<void*>(::GetProcAddress(atl, "AtlAxWinInit")))
                    : nullptr;
    auto attach = atl ? reinterpret_cast<AtlAxAttachControlFn>(
                            reinterpret_cast<void*>(::GetProcAddress(atl, "AtlAxAttachControl")))
                      : nullptr;
    CLSID clsid;
    if (!init || !attach || !init() || FAILED(::CLSIDFromProgID(L"ZELKOR.ZelkorCtrl.1", &clsid)) ||
        FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                  reinterpret_cast<void**>(&g_control)))) {
        std::fprintf(stderr, "ZELKOR.OCX is not registered (regsvr32 ZELKOR.OCX, or install zelkor.msi)\n");
        return 1;
    }
    // Settings made before the control has a window are kept and reach its panel.
    if (!Configure(server, port)) {
        std::fprintf(stderr, "the server name %s does not resolve\n", argv[1]);
        g_control->Release();
        return 1;
    }
    std::printf("upload-host: server %s, port %ld\n", argv[1], port);
    std::fflush(stdout);

    WNDCLASSW frameClass = {};
    frameClass.lpfnWndProc = FrameProc;
    frameClass.hInstance = instance;
    frameClass.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    frameClass.lpszClassName = L"UploadHostFrame";
    ::RegisterClassW(&frameClass);
    HWND frame = ::CreateWindowExW(0, L"UploadHostFrame", L"Upload", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                   CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr, nullptr, instance, nullptr);
    ::CreateWindowExW(0, L"BUTTON", L"\u4E0A\u4F20", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 0, 0, frame,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStartButton)), instance, nullptr);
    ::CreateWindowExW(0, L"BUTTON", L"\u505C\u6B62", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 0, 0, frame,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStopButton)), instance, nullptr);

    // The host window activates the control in place: its window and the panel appear.
    // (Alternatively the window text L"ZELKOR.ZelkorCtrl.1" makes AtlAxWin create the
    // control itself; AtlAxGetControl then gives its IUnknown.)
    g_host = ::CreateWindowExW(0, L"AtlAxWin", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0, frame,
                               nullptr, instance, nullptr);
    IUnknown* container = nullptr;
    attach(g_control, g_host, &container);
    if (container) container->Release();
    ::ShowWindow(frame, SW_SHOWNORMAL);

    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    g_control->Release();
    ::OleUninitialize();
    return 0;
}
