// Hosting the control in atl.dll's host window (AtlAxWin), with an event sink on its
// default source interface. The control, the sink and the window are the globals of
// HostGlobals.h.
#pragma once

#include "host/HostEventSink.h"

#include <windows.h>

#include <string>

// Hosts the control named by progId at once, or (deferred) only creates it, without a
// site, for a later AttachToHost. Prints "advise hr=..." when the control has an event
// connection point; onEvent runs inside each event.
HRESULT CreateHost(const std::wstring& progId, bool deferred, CEventSink::EventHandler onEvent);
// Puts a control created deferred into a new host window (AtlAxAttachControl).
HRESULT AttachToHost();
// Destroys the host window; the control loses its window and stays alive.
void DestroyHostWindow();
// Destroys the host window and releases the control and the event sink.
void CloseHost();
