// A host that asks its message loop to end and then closes its window, the usual order of a
// frame's WM_DESTROY: the control going away with the window must leave the quit request
// in the queue.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>

#include "MessagePump.h"
#include "framework/Handles.h"

namespace {

using AtlAxWinInitFn = BOOL(WINAPI*)();

struct ComScope {
    ComScope() { ::OleInitialize(nullptr); }
    ~ComScope() { ::OleUninitialize(); }
};

TEST(HostedInProcess, QuitPostedBeforeTheControlIsDestroyedStillEndsTheLoop) {
    ComScope com;
    CModuleHandle atl(::LoadLibraryA("atl.dll"));
    ASSERT_TRUE(atl);
    auto init = reinterpret_cast<AtlAxWinInitFn>(reinterpret_cast<void*>(::GetProcAddress(atl.get(), "AtlAxWinInit")));
    ASSERT_TRUE(init && init());

    HWND frame = ::CreateWindowExA(0, "STATIC", "frame", WS_POPUP | WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr,
                                   nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    HWND host = ::CreateWindowExA(0, "AtlAxWin", "ZELKOR.ZelkorCtrl.1", WS_CHILD | WS_VISIBLE, 0, 0, 500, 400, frame,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    Pump(200);
    HWND control = ::GetWindow(host, GW_CHILD);
    ASSERT_NE(control, nullptr) << "the control did not get a window";

    ::PostQuitMessage(7);
    ::DestroyWindow(frame);

    MSG msg = {};
    bool quit = false;
    const DWORD start = ::GetTickCount();
    while (!quit && ::GetTickCount() - start < 2000) {
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                break;
            }
            ::DispatchMessageA(&msg);
        }
        if (!quit) ::Sleep(10);
    }
    EXPECT_TRUE(quit);
    EXPECT_EQ(msg.wParam, 7u);
}

}  // namespace
