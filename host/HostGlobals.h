// The state that the host's parts share: the control, its event sink, the host window, the
// main thread, the run's clock; and the main thread's message pump.
#pragma once

#include "framework/Com.h"
#include "host/HostEventSink.h"

#include <windows.h>

extern ComPtr<IDispatch> g_control;
extern ComPtr<CEventSink> g_sink;
// atl.dll's host window; null before "attach" (a deferred control) and after "destroy".
extern HWND g_window;
extern DWORD g_mainThread;
// "timing on": a clock line after every event and dialog line.
extern bool g_timing;

// Starts the clock that PrintClock reads.
void StartClock();
// "clock MS": milliseconds since the host started, for timing a run from inside it.
void PrintClock();

// Dispatches this thread's messages for ms milliseconds.
void Pump(DWORD ms);
