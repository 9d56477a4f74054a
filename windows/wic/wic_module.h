// vurovi-wic.dll: a WIC decoder and an Explorer thumbnail provider for title images, over
// the public libvurovi API. What the module's parts share: its identifiers, its object count
// (for DllCanUnloadNow) and the constructors the class factory calls.
#ifndef VUROVI_WINDOWS_WIC_WIC_MODULE_H
#define VUROVI_WINDOWS_WIC_WIC_MODULE_H

#include <objidl.h>
#include <windows.h>

// The decoder's class, its container format, the thumbnail provider's class and the vendor
// named in the decoder's registration. Fixed for good: programs and the registry keep them.
extern const CLSID kDecoderClsid;
extern const GUID kContainerFormat;
extern const CLSID kThumbnailClsid;
extern const GUID kVendor;

// Objects alive and class factory locks; the module may unload when both are 0.
void ModuleAddRef();
void ModuleRelease();

HRESULT CreateDecoder(REFIID iid, void** object);
HRESULT CreateThumbnailProvider(REFIID iid, void** object);

// Writes or removes the module's registry entries under HKEY_CURRENT_USER (per_user) or
// HKEY_LOCAL_MACHINE. Removal takes away only values that still hold what registration
// wrote, then keys left empty.
HRESULT RegisterModule(bool per_user);
HRESULT UnregisterModule(bool per_user);

#endif  // VUROVI_WINDOWS_WIC_WIC_MODULE_H
