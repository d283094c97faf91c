// The module: its start and end, and the four COM entry points exported by ordinal
// (zelkor.def).
#include <winsock2.h>
#include <windows.h>
#include <olectl.h>

#include "control/Registration.h"
#include "control/ZelkorCtrl.h"
#include "control/ZelkorIds.h"
#include "control/ZelkorPropPage.h"
#include "framework/Com.h"
#include "framework/Instance.h"
#include "framework/OleControl.h"

namespace {

const ComClassEntry kClasses[] = {
    {&CLSID_Zelkor, &ComCreate<CZelkorCtrl>},
    {&CLSID_ZelkorPropPage, &ComCreate<CZelkorPropPage>},
};

using UpdateRegistry = bool (*)(HINSTANCE, bool);
const UpdateRegistry kRegistryUpdates[] = {&UpdateControlClassRegistry, &UpdatePropPageClassRegistry};

HRESULT UpdateAllClasses(bool registering) {
    bool ok = true;
    for (UpdateRegistry update : kRegistryUpdates) ok = update(ModuleInstance(), registering) && ok;
    return ok ? S_OK : SELFREG_E_CLASS;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH: {
        ::DisableThreadLibraryCalls(instance);
        // The sockets start their own use of Windows Sockets; this one is for the name
        // lookups of the control itself.
        WSADATA data;
        ::WSAStartup(MAKEWORD(1, 1), &data);
        break;
    }
    case DLL_PROCESS_DETACH:
        // At process exit (reserved non-null) other DLLs may already be gone.
        if (!reserved) {
            COleControl::UnregisterWindowClass();
            ::WSACleanup();
        }
        break;
    }
    return TRUE;
}

extern "C" HRESULT __stdcall DllCanUnloadNow() { return ComModuleCanUnload() ? S_OK : S_FALSE; }

extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return ComGetClassObject(kClasses, sizeof kClasses / sizeof kClasses[0], clsid, riid, ppv);
}

extern "C" HRESULT __stdcall DllRegisterServer() {
    if (FAILED(RegisterModuleTypeLib(ModuleInstance()))) return SELFREG_E_TYPELIB;
    return UpdateAllClasses(true);
}

extern "C" HRESULT __stdcall DllUnregisterServer() {
    if (FAILED(UnregisterModuleTypeLib(ModuleInstance()))) return SELFREG_E_TYPELIB;
    return UpdateAllClasses(false);
}
