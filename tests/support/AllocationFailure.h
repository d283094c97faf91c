// Allocation failures on demand, for tests of what happens when `new` throws. Linking this
// file replaces the global operator new of the test program: it allocates with malloc, and
// throws std::bad_alloc for the one allocation a test has armed.
#pragma once

#include <windows.h>

#include <initializer_list>

// The next allocation made on a thread other than the given ones fails (once).
void FailNextAllocationOutside(std::initializer_list<DWORD> sparedThreads);
// The next allocation made on the calling thread fails (once).
void FailNextAllocationHere();
// Disarms; true when an armed failure has happened since it was armed.
bool AllocationFailed();
