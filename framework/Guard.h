// Where C++ exceptions stop. Windows calls our window procedures, COM methods and thread
// entries from frames that cannot unwind a C++ exception, so each of them runs its body
// through RunGuarded: whatever the body throws ends there and becomes the boundary's own
// failure result. CString and the standard containers throw std::bad_alloc.
#pragma once

#include <windows.h>

#include <new>

enum class GuardFailure {
    OutOfMemory,  // std::bad_alloc
    Unexpected,   // anything else
};

// body() is returned as it is; when it throws, onFailure(kind) is returned instead.
// onFailure must not throw.
template <class Body, class OnFailure>
auto RunGuarded(Body&& body, OnFailure&& onFailure) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return onFailure(GuardFailure::OutOfMemory);
    } catch (...) {
        return onFailure(GuardFailure::Unexpected);
    }
}

// The HRESULT a COM method gives for a failure that ended in the guard.
inline HRESULT ComResultOf(GuardFailure failure) noexcept {
    return failure == GuardFailure::OutOfMemory ? E_OUTOFMEMORY : E_UNEXPECTED;
}

// A COM method's body: E_OUTOFMEMORY or E_UNEXPECTED when it throws.
template <class Body>
HRESULT GuardCom(Body&& body) noexcept {
    return RunGuarded(body, [](GuardFailure failure) { return ComResultOf(failure); });
}
