// CImportPatch: while it lives, this program's calls of one imported system function go to a
// stand-in instead; at its end they go to the system again. Tests use it to count how often
// the code under test asks the system something, with no hook in the product itself (every
// part of the product is linked into the test program and calls through its import table).
#pragma once

#include <windows.h>

class CImportPatch {
public:
    // dll is the import's module name as the program names it (case does not matter).
    // original receives the system's function before any call can reach the stand-in.
    CImportPatch(const char* dll, const char* function, void* replacement, void** original);
    ~CImportPatch();
    CImportPatch(const CImportPatch&) = delete;
    CImportPatch& operator=(const CImportPatch&) = delete;

    // False when the program does not import the function: then nothing in it calls it.
    bool IsInstalled() const { return m_slot != nullptr; }

private:
    ULONG_PTR* m_slot = nullptr;  // the import table's entry
    ULONG_PTR m_original = 0;
};
