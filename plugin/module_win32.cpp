// The module's load notification. The plug-in has no set-up or tear-down: it records its
// module handle, which nothing uses, and accepts every notification.
#include <windows.h>

namespace {

HINSTANCE g_module = nullptr;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD /*reason*/, LPVOID /*reserved*/) {
    g_module = module;
    return TRUE;
}
