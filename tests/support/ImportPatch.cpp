/*
 * Redirects an imported function by overwriting its address in the import table of the running
 * executable. The constructor finds the entry with FindSlot, hands out the old address and then
 * writes the replacement; the destructor puts the old address back. Calls that other modules make
 * through their own tables are not affected.
 */
#include "ImportPatch.h"

#include <cstring>

namespace {

// Writes one import table entry; the table may sit in a read-only section.
void WriteSlot(ULONG_PTR* slot, ULONG_PTR value) {
    DWORD previous = 0;
    if (!::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous)) return;
    *slot = value;
    ::VirtualProtect(slot, sizeof *slot, previous, &previous);
}

ULONG_PTR* FindSlot(const char* dll, const char* function) {
    // A null name gives the executable's own base address, to which the offsets in the headers
    // below are added.
    auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress) return nullptr;
    for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); module->Name;
         ++module) {
        // A mismatch or a miss moves on to the next descriptor, so a module listed twice is
        // searched in both places.
        if (::lstrcmpiA(reinterpret_cast<const char*>(base + module->Name), dll) != 0) continue;
        if (!module->OriginalFirstThunk) continue;  // no name table: nothing to match by name
        // The two tables run in parallel: names still holds the import names, while the loader has
        // filled slots with addresses. A name found at index 3 therefore means the address at
        // index 3 is the one to patch.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal carries a number instead of the offset of a name, so it must
            // not be followed as one.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<ULONG_PTR*>(&slots->u1.Function);
        }
    }
    return nullptr;
}

}  // namespace

CImportPatch::CImportPatch(const char* dll, const char* function, void* replacement, void** original) {
    *original = nullptr;
    ULONG_PTR* slot = FindSlot(dll, function);
    if (!slot) return;
    m_original = *slot;
    *original = reinterpret_cast<void*>(m_original);
    WriteSlot(slot, reinterpret_cast<ULONG_PTR>(replacement));
    // WriteSlot returns silently when the page cannot be made writable, so reading the entry back
    // decides whether the patch is installed.
    if (*slot == reinterpret_cast<ULONG_PTR>(replacement)) m_slot = slot;
}

// Restores what the entry held at construction, so two patches of one function must end in reverse
// order.
CImportPatch::~CImportPatch() {
    if (m_slot) WriteSlot(m_slot, m_original);
}
