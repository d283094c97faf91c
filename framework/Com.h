// COM plumbing shared by every object of the module: the module lock count behind
// DllCanUnloadNow, a table-driven QueryInterface with an atomic reference count, one
// generic class factory, owners of COM pointers, BSTRs and VARIANTs, and the one place
// where BSTR and ANSI texts are converted (code page CP_ACP).
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>
#include <olectl.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "framework/String.h"

// ---- COM for a thread ---------------------------------------------------------------
// COM for the calling thread for one scope; a thread already in another apartment keeps
// its own and is not uninitialised here.
class CComInitScope {
public:
    CComInitScope() noexcept : m_hr(::CoInitialize(nullptr)) {}
    ~CComInitScope() {
        if (SUCCEEDED(m_hr)) ::CoUninitialize();
    }
    CComInitScope(const CComInitScope&) = delete;
    CComInitScope& operator=(const CComInitScope&) = delete;

private:
    HRESULT m_hr;
};

// ---- module lock count ----------------------------------------------------------------
// Every live object and every IClassFactory::LockServer(TRUE) holds one count.
void ComModuleLock() noexcept;
void ComModuleUnlock() noexcept;
bool ComModuleCanUnload() noexcept;

// ---- interface table ------------------------------------------------------------------
// One row per interface an object hands out: the IID and the cast from the object to
// that interface. IUnknown is answered with the first row.
struct ComInterfaceEntry {
    const IID* iid;
    IUnknown* (*cast)(void* object);
};

template <class T, class I>
IUnknown* ComCast(void* object) {
    return static_cast<I*>(static_cast<T*>(object));
}

template <class T, class I>
constexpr ComInterfaceEntry ComEntry(const IID& iid) {
    return ComInterfaceEntry{&iid, &ComCast<T, I>};
}

// Reference count and module lock for one object. Objects start with one reference,
// which the creator hands on with QueryInterface and then drops.
class CComRefCount {
public:
    CComRefCount() noexcept { ComModuleLock(); }
    ~CComRefCount() { ComModuleUnlock(); }
    CComRefCount(const CComRefCount&) = delete;
    CComRefCount& operator=(const CComRefCount&) = delete;

    // Named apart from IUnknown's pair: the object's AddRef and Release call these.
    ULONG Increment() noexcept { return static_cast<ULONG>(++m_count); }
    // Returns the count after the release; the caller deletes the object at 0.
    ULONG Decrement() noexcept { return static_cast<ULONG>(--m_count); }

private:
    std::atomic<LONG> m_count{1};
};

HRESULT ComQueryFromTable(void* object, const ComInterfaceEntry* table, size_t count,
                          REFIID riid, void** ppv) noexcept;

template <size_t N>
HRESULT ComQueryFromTable(void* object, const ComInterfaceEntry (&table)[N], REFIID riid,
                          void** ppv) noexcept {
    return ComQueryFromTable(object, table, N, riid, ppv);
}

// ---- COM pointer ----------------------------------------------------------------------
template <class I>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes a new reference on p.
    explicit ComPtr(I* p) noexcept : m_p(p) {
        if (m_p) m_p->AddRef();
    }
    ComPtr(const ComPtr& other) noexcept : ComPtr(other.m_p) {}
    ComPtr(ComPtr&& other) noexcept : m_p(other.release()) {}
    ~ComPtr() { reset(); }
    ComPtr& operator=(const ComPtr& other) noexcept {
        ComPtr(other).swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).swap(*this);
        return *this;
    }

    I* get() const noexcept { return m_p; }
    I* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    void reset() noexcept {
        I* old = m_p;
        m_p = nullptr;
        if (old) old->Release();
    }
    // Takes over a reference the caller already owns.
    void attach(I* p) noexcept {
        reset();
        m_p = p;
    }
    I* release() noexcept {
        I* old = m_p;
        m_p = nullptr;
        return old;
    }
    // Frees the held pointer and returns the slot for an out parameter.
    I** put() noexcept {
        reset();
        return &m_p;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }
    // Hands a new reference to an out parameter.
    HRESULT copy_to(I** out) const noexcept {
        if (!out) return E_POINTER;
        *out = m_p;
        if (m_p) m_p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT query(const IID& iid, ComPtr<Q>& out) const noexcept {
        if (!m_p) return E_NOINTERFACE;
        return m_p->QueryInterface(iid, out.put_void());
    }
    void swap(ComPtr& other) noexcept { std::swap(m_p, other.m_p); }

private:
    I* m_p = nullptr;
};

// ---- BSTR owner and conversion --------------------------------------------------------
class CBstr {
public:
    CBstr() noexcept = default;
    explicit CBstr(BSTR owned) noexcept : m_b(owned) {}
    CBstr(CBstr&& other) noexcept : m_b(other.release()) {}
    CBstr& operator=(CBstr&& other) noexcept {
        if (this != &other) attach(other.release());
        return *this;
    }
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;
    ~CBstr() { ::SysFreeString(m_b); }

    BSTR get() const noexcept { return m_b; }
    void attach(BSTR owned) noexcept {
        ::SysFreeString(m_b);
        m_b = owned;
    }
    BSTR release() noexcept {
        BSTR old = m_b;
        m_b = nullptr;
        return old;
    }
    BSTR* put() noexcept {
        attach(nullptr);
        return &m_b;
    }

private:
    BSTR m_b = nullptr;
};

// ANSI (CP_ACP) text of a BSTR; a null BSTR gives the empty text. Embedded NULs end it.
CString AnsiFromBstr(BSTR text);
// A new BSTR holding the ANSI text converted from CP_ACP; null only when out of memory.
BSTR BstrFromAnsi(const char* text, int length = -1);
inline BSTR BstrFromAnsi(const CString& text) { return BstrFromAnsi(text.GetString(), text.GetLength()); }
// UTF-16 form of an ANSI text, for COM calls that take LPCOLESTR.
CBstr WideFromAnsi(const char* text);

// ---- VARIANT owners -------------------------------------------------------------------
// One VARIANT, cleared on destruction.
class CVariant {
public:
    CVariant() noexcept { ::VariantInit(&m_v); }
    ~CVariant() { ::VariantClear(&m_v); }
    CVariant(const CVariant&) = delete;
    CVariant& operator=(const CVariant&) = delete;

    const VARIANT& get() const noexcept { return m_v; }
    // The slot for an out parameter; whatever it held is cleared first.
    VARIANT* put() noexcept {
        ::VariantClear(&m_v);
        return &m_v;
    }

private:
    VARIANT m_v;
};

// Variants that clear themselves.
class CVariantArray {
public:
    explicit CVariantArray(size_t count) : m_items(count) {
        for (VARIANT& v : m_items) ::VariantInit(&v);
    }
    ~CVariantArray() {
        for (VARIANT& v : m_items) ::VariantClear(&v);
    }
    CVariantArray(const CVariantArray&) = delete;
    CVariantArray& operator=(const CVariantArray&) = delete;

    VARIANT* data() { return m_items.empty() ? nullptr : m_items.data(); }
    VARIANT& operator[](size_t i) { return m_items[i]; }
    size_t size() const noexcept { return m_items.size(); }

private:
    std::vector<VARIANT> m_items;
};

// ---- generic class factory ------------------------------------------------------------
using ComCreateFunction = HRESULT (*)(REFIID riid, void** ppv);

// Creates a T with new (nothrow), hands out the asked interface and drops the creator's
// reference, so a failed QueryInterface frees the object.
template <class T>
HRESULT ComCreate(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    T* object = new (std::nothrow) T();
    if (!object) return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

class CClassFactory final : public IClassFactory {
public:
    explicit CClassFactory(ComCreateFunction create) noexcept : m_create(create) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return m_ref.Increment(); }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    CComRefCount m_ref;
    ComCreateFunction m_create;
};

// One row of a module's class table.
struct ComClassEntry {
    const CLSID* clsid;
    ComCreateFunction create;
};

// DllGetClassObject over a class table.
HRESULT ComGetClassObject(const ComClassEntry* table, size_t count, REFCLSID clsid, REFIID riid,
                          void** ppv) noexcept;

// Text form "{XXXXXXXX-...}" of a GUID, ANSI.
CString GuidToString(REFGUID guid);
