// One move-only owner per kind of system handle. A close policy names the invalid value
// and the function that frees the handle; each handle kind is one alias below.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <utility>

// Owns one system handle and frees it on destruction; the policy supplies the handle type, its
// invalid value and the call that frees it. A move empties the source through release before the
// target stores the value, so the two never both own it. Freeing goes through reset, which skips
// the invalid value, so an empty owner closes nothing. The policies below feed the aliases at the
// end, which are the names other code uses.
template <typename Policy>
class UniqueHandle {
public:
    using pointer = typename Policy::pointer;

    UniqueHandle() noexcept : m_value(Policy::invalid()) {}
    // Takes ownership of the value as given; a failed create call that returns the policy's
    // invalid value simply yields an empty owner.
    explicit UniqueHandle(pointer value) noexcept : m_value(value) {}
    UniqueHandle(UniqueHandle&& other) noexcept : m_value(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    pointer get() const noexcept { return m_value; }
    bool valid() const noexcept { return m_value != Policy::invalid(); }
    explicit operator bool() const noexcept { return valid(); }

    // Frees the held handle (if any) and takes the new one.
    void reset(pointer value = Policy::invalid()) noexcept {
        // The new value is stored before the old one is closed, so the owner never refers to a
        // handle that is being freed. The value passed must not be the handle already held, which
        // would be closed here.
        pointer old = m_value;
        m_value = value;
        if (old != Policy::invalid()) Policy::close(old);
    }
    // Gives up ownership without freeing.
    pointer release() noexcept {
        // From here on the caller has to free the returned handle, because the destructor finds
        // only the invalid value.
        pointer old = m_value;
        m_value = Policy::invalid();
        return old;
    }
    // Frees the held handle and returns the slot for an API that writes a new one.
    pointer* put() noexcept {
        // The API overwrites the slot without looking at it, so a handle still held would leak. If
        // the API writes nothing, the owner stays empty.
        reset();
        return &m_value;
    }

private:
    pointer m_value;
};

namespace handle_policy {

struct Kernel {  // threads, events, mappings: null is invalid
    using pointer = HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { ::CloseHandle(h); }
};
struct File {  // CreateFile: INVALID_HANDLE_VALUE is invalid
    using pointer = HANDLE;
    // CreateFile reports failure with this value and not null, so the Kernel policy would take a
    // failed open for a valid handle.
    static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(pointer h) noexcept { ::CloseHandle(h); }
};
struct Socket {
    using pointer = SOCKET;
    static pointer invalid() noexcept { return INVALID_SOCKET; }
    // A socket is closed with closesocket; CloseHandle is not its counterpart.
    static void close(pointer s) noexcept { ::closesocket(s); }
};
// Holds the mapped address, not the mapping handle. A view stays usable after the mapping handle
// is closed, so the two owners may end in either order.
struct MapView {
    using pointer = const void*;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer p) noexcept { ::UnmapViewOfFile(p); }
};
struct FindFile {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
    // Search handles come from FindFirstFile and must go to FindClose, not CloseHandle.
    static void close(pointer h) noexcept { ::FindClose(h); }
};
struct GdiObject {
    using pointer = HGDIOBJ;
    static pointer invalid() noexcept { return nullptr; }
    // DeleteObject fails for a pen, brush or bitmap still selected into a device context, so
    // select it out before its owner ends.
    static void close(pointer h) noexcept { ::DeleteObject(h); }
};
struct Icon {
    using pointer = HICON;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { ::DestroyIcon(h); }
};
struct Menu {
    using pointer = HMENU;
    static pointer invalid() noexcept { return nullptr; }
    // A menu assigned to a window is destroyed with that window, so ownership should be released
    // once it is assigned.
    static void close(pointer h) noexcept { ::DestroyMenu(h); }
};
struct Module {
    using pointer = HMODULE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { ::FreeLibrary(h); }
};
struct RegistryKey {
    using pointer = HKEY;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { ::RegCloseKey(h); }
};
struct MemoryDC {
    using pointer = HDC;
    static pointer invalid() noexcept { return nullptr; }
    // For contexts that were created; one obtained with GetDC needs ReleaseDC instead.
    static void close(pointer h) noexcept { ::DeleteDC(h); }
};

}  // namespace handle_policy

using CKernelHandle = UniqueHandle<handle_policy::Kernel>;
using CFileHandle = UniqueHandle<handle_policy::File>;
using CSocketHandle = UniqueHandle<handle_policy::Socket>;
using CMapView = UniqueHandle<handle_policy::MapView>;
using CFindHandle = UniqueHandle<handle_policy::FindFile>;
using CGdiObjectHandle = UniqueHandle<handle_policy::GdiObject>;
using CIconHandle = UniqueHandle<handle_policy::Icon>;
using CMenuHandle = UniqueHandle<handle_policy::Menu>;
using CModuleHandle = UniqueHandle<handle_policy::Module>;
using CMemoryDCHandle = UniqueHandle<handle_policy::MemoryDC>;
using CRegKeyHandle = UniqueHandle<handle_policy::RegistryKey>;
