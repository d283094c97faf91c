/*
 * Defines the shared globals, measures time with the performance counter, and keeps messages
 * flowing during waits. StartClock has to run before PrintClock, which divides by the frequency it
 * stores.
 */
#include "host/HostGlobals.h"

#include "host/HostText.h"

#include <cstdio>

ComPtr<IDispatch> g_control;
ComPtr<CEventSink> g_sink;
HWND g_window = nullptr;
DWORD g_mainThread = 0;
bool g_timing = false;

namespace {
LARGE_INTEGER g_clockStart, g_clockFrequency;
}

void StartClock() {
    ::QueryPerformanceFrequency(&g_clockFrequency);
    ::QueryPerformanceCounter(&g_clockStart);
}

void PrintClock() {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    char line[64];
    std::snprintf(line, sizeof line, "clock %.3f",
                  1000.0 * static_cast<double>(now.QuadPart - g_clockStart.QuadPart) /
                      static_cast<double>(g_clockFrequency.QuadPart));
    PrintLine(line);
}

void Pump(DWORD ms) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        MSG msg;
        // The queue is emptied before the time is checked, so Pump(0) still dispatches what is
        // waiting.
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        // Unsigned subtraction stays right when the tick count wraps to zero.
        const DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= ms) return;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
    }
}
