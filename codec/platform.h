// The calling convention of the host's API: the called function removes its arguments.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define VUROVI_STDCALL __stdcall
#else
#define VUROVI_STDCALL
#endif
