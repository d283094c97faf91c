// Registry entries of the module's classes and its type library.
#pragma once

#include <windows.h>

// Writes (registering) or removes (not registering) the classes' keys. False when a key
// cannot be written or removed.
bool UpdateControlClassRegistry(HINSTANCE module, bool registering);
bool UpdatePropPageClassRegistry(HINSTANCE module, bool registering);

// The type library in the module's own resources, registered with the module's path.
HRESULT RegisterModuleTypeLib(HINSTANCE module);
HRESULT UnregisterModuleTypeLib(HINSTANCE module);
