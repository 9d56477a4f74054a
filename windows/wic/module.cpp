// The module's COM entry points: the class factory for the decoder and the thumbnail
// provider, the unload check, and registration (DllRegisterServer machine-wide; DllInstall
// with "user" for the current user, as `regsvr32 /n /i:user` calls it).
#include <windows.h>

#include <new>

#include "windows/wic/wic_module.h"

// {45C55208-54D1-454F-840A-5B458F7F38D8}
const CLSID kDecoderClsid = {
    0x45c55208, 0x54d1, 0x454f, {0x84, 0x0a, 0x5b, 0x45, 0x8f, 0x7f, 0x38, 0xd8}};
// {1AC75618-9F9F-46CD-B3DA-B4E4BEEC212C}
const GUID kContainerFormat = {
    0x1ac75618, 0x9f9f, 0x46cd, {0xb3, 0xda, 0xb4, 0xe4, 0xbe, 0xec, 0x21, 0x2c}};
// {3C9AA128-1DDE-4ADA-8C2A-68082D0671DE}
const CLSID kThumbnailClsid = {
    0x3c9aa128, 0x1dde, 0x4ada, {0x8c, 0x2a, 0x68, 0x08, 0x2d, 0x06, 0x71, 0xde}};
// {34967DA0-10C0-4ACE-83D1-5925BF0C41B4}
const GUID kVendor = {0x34967da0, 0x10c0, 0x4ace, {0x83, 0xd1, 0x59, 0x25, 0xbf, 0x0c, 0x41, 0xb4}};

namespace {

// Count of live decoders, frames and class factories plus outstanding LockServer locks; each
// constructor adds one and each destructor takes it back, so DllCanUnloadNow can report the module
// busy until the count returns to zero.
LONG g_alive = 0;

// Makes one object of a class and queries it for `iid`; DllGetClassObject picks one per class ID.
typedef HRESULT (*Constructor)(REFIID iid, void** object);

class ClassFactory final : public IClassFactory {
  public:
    // The factory keeps the module loaded for its own lifetime; the destructor releases it.
    explicit ClassFactory(Constructor construct) : construct_(construct) { ModuleAddRef(); }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return left;
    }
    // The out pointer is nulled first, so a caller sees nullptr on every failure, aggregation
    // included.
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        return construct_(iid, object);
    }
    // Every LockServer(TRUE) must be matched by LockServer(FALSE), or the count never reaches zero
    // and the module never unloads.
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock)
            ModuleAddRef();
        else
            ModuleRelease();
        return S_OK;
    }

  private:
    ~ClassFactory() { ModuleRelease(); }

    LONG refs_ = 1;
    Constructor construct_;
};

}  // namespace

void ModuleAddRef() {
    InterlockedIncrement(&g_alive);
}
void ModuleRelease() {
    InterlockedDecrement(&g_alive);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
    // Thread attach and detach notifications are turned off because DllMain has nothing to do for
    // them.
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
    return TRUE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    Constructor construct = nullptr;
    if (clsid == kDecoderClsid)
        construct = CreateDecoder;
    else if (clsid == kThumbnailClsid)
        construct = CreateThumbnailProvider;
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    // The factory starts with one reference. A successful query adds the caller's (1 to 2) and
    // Release drops the creation reference (2 to 1), so the caller owns it. A failed query leaves
    // 1, and Release deletes the factory.
    ClassFactory* factory = new (std::nothrow) ClassFactory(construct);
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

extern "C" HRESULT WINAPI DllCanUnloadNow() {
    return g_alive == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT WINAPI DllRegisterServer() {
    return RegisterModule(false);
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
    return UnregisterModule(false);
}

// regsvr32 /i:user (with /n: without DllRegisterServer) registers for the current user
// only, no administrator needed; /u /n /i:user removes that again. No command line, or any
// other, means machine-wide.
extern "C" HRESULT WINAPI DllInstall(BOOL install, LPCWSTR command_line) {
    // Compared case-insensitively, so "USER" is also per user; a null command line is
    // machine-wide.
    const bool per_user = command_line != nullptr && lstrcmpiW(command_line, L"user") == 0;
    return install ? RegisterModule(per_user) : UnregisterModule(per_user);
}
