// Running the calling thread's messages (sent and posted) while a test waits for a window
// to do its work.
#pragma once

#include <windows.h>

#include <functional>

// Handles every message that arrives for about ms milliseconds.
void Pump(DWORD ms);
// Pumps until the condition holds or the time is up; true when it holds.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs);
