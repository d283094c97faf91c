/*
 * Implements the module's COM services around two tables. A class request goes through
 * ComGetClassObject, which finds the class row and wraps its create function in a factory;
 * CreateInstance then calls that function. Interface requests on the factory are resolved by
 * ComQueryFromTable. The lock count decides whether the module may unload, and the text helpers
 * convert between BSTR and CP_ACP.
 */
#include "framework/Com.h"

#include "framework/Guard.h"

#include <new>

namespace {
std::atomic<LONG> g_moduleLocks{0};
}

void ComModuleLock() noexcept { ++g_moduleLocks; }
void ComModuleUnlock() noexcept { --g_moduleLocks; }
bool ComModuleCanUnload() noexcept { return g_moduleLocks.load() == 0; }

HRESULT ComQueryFromTable(void* object, const ComInterfaceEntry* table, size_t count,
                          REFIID riid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The IUnknown branch reads row 0 without a loop, so an empty table has to leave here.
    if (count == 0) return E_NOINTERFACE;
    IUnknown* found = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
        // Answering IUnknown from one fixed row gives the same pointer on each request, which COM
        // clients compare to tell whether two interfaces belong to one object.
        found = table[0].cast(object);
    } else {
        for (size_t i = 0; i < count && !found; ++i) {
            if (IsEqualIID(riid, *table[i].iid)) found = table[i].cast(object);
        }
    }
    if (!found) return E_NOINTERFACE;
    found->AddRef();
    *ppv = found;
    return S_OK;
}

CString AnsiFromBstr(BSTR text) {
    CString result;
    if (!text) return result;
    const int wide = static_cast<int>(wcslen(text));
    if (wide == 0) return result;
    // With an explicit length the terminator is not counted: L"ab" gives 2 bytes, and
    // ReleaseBuffer is told the same 2.
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, text, wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return result;
    char* buffer = result.GetBuffer(bytes);
    ::WideCharToMultiByte(CP_ACP, 0, text, wide, buffer, bytes, nullptr, nullptr);
    result.ReleaseBuffer(bytes);
    return result;
}

BSTR BstrFromAnsi(const char* text, int length) {
    // Empty input still allocates a zero-length BSTR, which leaves null to mean that memory ran
    // out.
    if (!text) return ::SysAllocStringLen(nullptr, 0);
    if (length < 0) length = static_cast<int>(strlen(text));
    if (length == 0) return ::SysAllocStringLen(nullptr, 0);
    const int wide = ::MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    if (wide <= 0) return ::SysAllocStringLen(nullptr, 0);
    BSTR result = ::SysAllocStringLen(nullptr, static_cast<UINT>(wide));
    if (result) ::MultiByteToWideChar(CP_ACP, 0, text, length, result, wide);
    return result;
}

CBstr WideFromAnsi(const char* text) { return CBstr(BstrFromAnsi(text)); }

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv) {
    static const ComInterfaceEntry table[] = {
        ComEntry<CClassFactory, IClassFactory>(IID_IClassFactory),
    };
    return ComQueryFromTable(this, table, riid, ppv);
}

STDMETHODIMP_(ULONG) CClassFactory::Release() {
    // The count is kept in a local because m_ref is gone once the object deletes itself.
    const ULONG left = m_ref.Decrement();
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    return GuardCom([&]() -> HRESULT {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return m_create(riid, ppv);
    });
}

STDMETHODIMP CClassFactory::LockServer(BOOL lock) {
    if (lock)
        ComModuleLock();
    else
        ComModuleUnlock();
    return S_OK;
}

HRESULT ComGetClassObject(const ComClassEntry* table, size_t count, REFCLSID clsid, REFIID riid,
                          void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (!IsEqualCLSID(clsid, *table[i].clsid)) continue;
        CClassFactory* factory = new (std::nothrow) CClassFactory(table[i].create);
        if (!factory) return E_OUTOFMEMORY;
        HRESULT hr = factory->QueryInterface(riid, ppv);
        // Drops the creator's reference. After a successful query the count goes 1, 2, 1 and the
        // caller owns the factory; after a failed one it goes 1, 0 and the factory deletes itself.
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

CString GuidToString(REFGUID guid) {
    CString text;
    // Data4 is split after its second byte, so IID_IUnknown prints as
    // {00000000-0000-0000-C000-000000000046}.
    text.Format("{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
    return text;
}
