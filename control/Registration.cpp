/*
 * Writes and removes the HKEY_CLASSES_ROOT entries through which COM finds the module's two
 * classes, and registers its type library. Registering a class resolves the module's path first,
 * then builds tables of key, name and data rows and writes them in order. Writing stops at the
 * first failure and leaves the earlier rows in place; a repeated registration writes over them.
 * Removing a class deletes its CLSID key and its program id key with their contents.
 */
#include "control/Registration.h"

#include <oleauto.h>

#include "control/ZelkorIds.h"
#include "framework/Com.h"
#include "framework/Handles.h"
#include "framework/String.h"
#include "res/resource.h"

namespace {

// One value to write under HKEY_CLASSES_ROOT: key path, value name (null: the default
// value) and data.
struct RegValue {
    CString key;
    const char* name;
    CString data;
};

CString ModulePath(HINSTANCE module) {
    CString path;
    char* buffer = path.GetBuffer(MAX_PATH);
    const DWORD length = ::GetModuleFileNameA(module, buffer, MAX_PATH);
    // A length equal to MAX_PATH means the path was cut off. It gives the same empty string as a
    // failed call (length 0), which the registering functions refuse.
    path.ReleaseBuffer(length < MAX_PATH ? static_cast<int>(length) : 0);
    return path;
}

CString LoadText(HINSTANCE module, UINT id) {
    // Zeroed, so a string resource that is not there gives an empty text.
    char text[256] = {};
    ::LoadStringA(module, id, text, sizeof text);
    return CString(text);
}

bool WriteValues(const RegValue* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        CRegKeyHandle key;
        if (::RegCreateKeyExA(HKEY_CLASSES_ROOT, values[i].key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_SET_VALUE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
            return false;
        // A row with neither name nor data only creates its key, which is all the Control row
        // needs. An empty type name likewise leaves the key's default value untouched.
        if (values[i].name || !values[i].data.IsEmpty()) {
            // REG_SZ data is written with its terminating null, so "Apartment" goes in as 10
            // bytes.
            const LONG status = ::RegSetValueExA(key.get(), values[i].name, 0, REG_SZ,
                                                 reinterpret_cast<const BYTE*>(values[i].data.GetString()),
                                                 static_cast<DWORD>(values[i].data.GetLength() + 1));
            if (status != ERROR_SUCCESS) return false;
        }
    }
    return true;
}

// Removes a key with everything below it; a key that is not there is fine.
bool RemoveTree(const CString& key) {
    const LONG status = ::RegDeleteTreeA(HKEY_CLASSES_ROOT, key);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return false;
    if (status == ERROR_SUCCESS) {
        // RegDeleteTree empties the key; the key itself goes with RegDeleteKey.
        const LONG removed = ::RegDeleteKeyA(HKEY_CLASSES_ROOT, key);
        return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
    }
    return true;
}

bool RegisterClassKeys(const CLSID& clsid, const char* progId, const CString& typeName,
                       const CString& path, bool control) {
    const CString clsidText = GuidToString(clsid);
    const CString clsidKey = "CLSID\\" + clsidText;
    const CString progIdText(progId);
    // Clears entries that may be left in the registry. The results are not checked, so a failure
    // here does not stop the registration.
    if (control) {
        // A control is never offered in a container's Insert Object list.
        RemoveTree(clsidKey + "\\Insertable");
        RemoveTree(progIdText + "\\Insertable");
    }
    CString misc;
    misc.Format("%lu", static_cast<unsigned long>(kZelkorMiscStatus));
    // The keys both classes share. "Apartment" tells COM that an object must be called on the
    // thread of the apartment it was created in, which suits objects that own windows.
    const RegValue common[] = {
        {progIdText, nullptr, typeName},
        {progIdText + "\\CLSID", nullptr, clsidText},
        {clsidKey, nullptr, typeName},
        {clsidKey + "\\ProgID", nullptr, progIdText},
        {clsidKey + "\\InprocServer32", nullptr, path},
        {clsidKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
    };
    if (!WriteValues(common, sizeof common / sizeof common[0])) return false;
    if (!control) return true;
    // MiscStatus holds decimal text: the subkey 1 (DVASPECT_CONTENT) has the control's flags, and
    // the 0 in the parent key stands for the other aspects. ToolboxBitmap32 is the module's path
    // followed by the bitmap's resource id.
    const RegValue controlOnly[] = {
        {clsidKey + "\\Control", nullptr, ""},
        {clsidKey + "\\MiscStatus", nullptr, "0"},
        {clsidKey + "\\MiscStatus\\1", nullptr, misc},
        {clsidKey + "\\ToolboxBitmap32", nullptr, path + ", 1"},
        {clsidKey + "\\TypeLib", nullptr, GuidToString(LIBID_ZELKORLib)},
        {clsidKey + "\\Version", nullptr, "1.0"},
    };
    return WriteValues(controlOnly, sizeof controlOnly / sizeof controlOnly[0]);
}

bool UnregisterClassKeys(const CLSID& clsid, const char* progId) {
    // Both trees are tried even when the first removal fails, because the results are combined
    // only afterwards.
    const bool classGone = RemoveTree("CLSID\\" + GuidToString(clsid));
    const bool progIdGone = RemoveTree(CString(progId));
    return classGone && progIdGone;
}

}  // namespace

bool UpdateControlClassRegistry(HINSTANCE module, bool registering) {
    if (!registering) return UnregisterClassKeys(CLSID_Zelkor, kZelkorCtrlProgId);
    const CString path = ModulePath(module);
    // Without a path InprocServer32 would name no module, so this stops before any key is written.
    // Removal needs no path and has already returned.
    if (path.IsEmpty()) return false;
    return RegisterClassKeys(CLSID_Zelkor, kZelkorCtrlProgId, LoadText(module, IDS_ZELKOR), path, true);
}

bool UpdatePropPageClassRegistry(HINSTANCE module, bool registering) {
    if (!registering) return UnregisterClassKeys(CLSID_ZelkorPropPage, kZelkorPropPageProgId);
    const CString path = ModulePath(module);
    if (path.IsEmpty()) return false;
    // With false for control, the property page gets only the shared keys.
    return RegisterClassKeys(CLSID_ZelkorPropPage, kZelkorPropPageProgId, LoadText(module, IDS_ZELKOR_PPG),
                             path, false);
}

HRESULT RegisterModuleTypeLib(HINSTANCE module) {
    const CString path = ModulePath(module);
    if (path.IsEmpty()) return E_FAIL;
    CBstr widePath = WideFromAnsi(path);
    ComPtr<ITypeLib> lib;
    // REGKIND_NONE loads the library without registering it, so the explicit call below is the one
    // that registers it and its result is the one returned.
    HRESULT hr = ::LoadTypeLibEx(widePath.get(), REGKIND_NONE, lib.put());
    if (FAILED(hr)) return hr;
    return ::RegisterTypeLib(lib.get(), widePath.get(), nullptr);
}

// The library is registered under its own locale, so it is removed under that locale.
HRESULT UnregisterModuleTypeLib(HINSTANCE module) {
    // Stays 0, the neutral locale, when the library cannot be loaded or read, so the removal is
    // still attempted.
    LCID lcid = 0;
    const CString path = ModulePath(module);
    CBstr widePath = WideFromAnsi(path);
    ComPtr<ITypeLib> lib;
    if (SUCCEEDED(::LoadTypeLibEx(widePath.get(), REGKIND_NONE, lib.put()))) {
        TLIBATTR* attr = nullptr;
        if (SUCCEEDED(lib->GetLibAttr(&attr))) {
            lcid = attr->lcid;
            // The attribute block belongs to the library and has to go back to it while lib still
            // holds its reference.
            lib->ReleaseTLibAttr(attr);
        }
    }
    return ::UnRegisterTypeLib(LIBID_ZELKORLib, kZelkorLibMajor, kZelkorLibMinor, lcid, SYS_WIN32);
}
