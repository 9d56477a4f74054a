// The built module (VUROVI.SPI or VUROVI.SPH) in a real Windows process, loaded by path as a
// viewer loads it.
//
// In the 32-bit program every export is called through a small trampoline that pushes the
// arguments on a stack aligned to 4 bytes only (as some viewers call) and reports how far
// the stack pointer moved: a stdcall function removes its own arguments, so it must come
// back unchanged. x64 has a single calling convention in which the caller owns the stack,
// so the 64-bit program calls the exports directly through their function types.
//
// The module's imports of LocalAlloc, LocalFree, CreateFileA, CloseHandle, GetFileSize and
// SetFilePointer (GetFileSizeEx and SetFilePointerEx in the 64-bit module), ReadFile, malloc
// and free are routed through the functions below: they
// count what the module holds, check the arguments it passes, and fail on request with the
// same fault plan as the portable host services.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "tests/plugin/plugin_under_test.h"

#if !defined(_WIN64)
// uint32_t VuroviCallStdcall(const void* function, const uint32_t* arguments, uint32_t count,
//                            int32_t* stackDelta): calls `function` with `count` 32-bit
// arguments and stores where the stack pointer came back relative to where a function that
// removes its arguments leaves it (0), in bytes.
asm(R"(
    .text
    .globl _VuroviCallStdcall
_VuroviCallStdcall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    leal (,%ecx,4), %eax
    movl %esp, %edi
    subl %eax, %edi
    subl $32, %edi
    andl $-16, %edi
    addl $4, %edi          # the stack pointer at the call: 4 more than a multiple of 16
    addl %eax, %edi        # before the pushes, and after a function that removes them
    movl %edi, %esp
1:  testl %ecx, %ecx
    jz 2f
    pushl -4(%esi,%ecx,4)
    decl %ecx
    jmp 1b
2:  call *8(%ebp)
    movl %esp, %ecx
    subl %edi, %ecx
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

// Arguments are pushed from the last to the first, so arguments[0] ends up at the lowest address,
// next to the return address, as a stdcall callee expects. After the call the delta is the stack
// pointer minus the expected place: 0 for a function that removes its arguments, and -4 for each
// 32-bit argument a function leaves behind.
extern "C" uint32_t VuroviCallStdcall(const void* function, const uint32_t* arguments,
                                      uint32_t count, int32_t* stackDelta);
#endif

namespace vurovi::testing {

namespace {

// --- the module and its exports ---

struct Module {
    // Set by LoadModule; every export pointer below is non-null once LoadModule has returned true.
    HMODULE handle = nullptr;
    const void* getPluginInfo = nullptr;
    const void* isSupported = nullptr;
    const void* getPictureInfo = nullptr;
    const void* getPicture = nullptr;
    const void* getPreview = nullptr;
} g_module;

#if defined(_WIN64)

// x64 has one calling convention, so the cast call checks nothing about the stack and the name
// goes unused.
template <typename Function, typename... Args>
int32_t CallExport(const char* /*name*/, const void* function, Args... args) {
    // The const_cast is needed because reinterpret_cast cannot drop const on its way to a function
    // pointer type.
    return reinterpret_cast<Function>(const_cast<void*>(function))(args...);
}

#else

// Widens one export argument to the 32-bit word the trampoline pushes; pointers go through
// uintptr_t, because a pointer cannot be cast straight to an integer.
template <typename T>
uint32_t AsWord(T value) {
    static_assert(sizeof(T) <= 4, "every argument of the 32-bit module is 32 bits wide");
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    } else {
        return static_cast<uint32_t>(value);
    }
}

template <typename Function, typename... Args>
int32_t CallExport(const char* name, const void* function, Args... args) {
    // Rejects at compile time any call whose arguments do not fit the export's declared function
    // type, because the trampoline itself sees only untyped words.
    static_assert(std::is_invocable_r_v<int32_t, Function, Args...>, "the export's own arguments");
    // The words keep the order of the parameter list, which the trampoline relies on to push them
    // right to left.
    const uint32_t words[] = {AsWord(args)...};
    int32_t stackDelta = 0;
    const uint32_t result = VuroviCallStdcall(function, words, sizeof...(args), &stackDelta);
    // A failure here names the export, and the call's result is still returned so the test can go
    // on.
    EXPECT_EQ(stackDelta, 0) << name << " did not remove exactly its own arguments";
    return static_cast<int32_t>(result);
}

#endif

// --- the module's platform calls, counted and made to fail on request ---

constexpr size_t kMaxTracked = 256;

// Handles or pointers the module got and has not given back. No allocation here: the
// counters must not disturb what they count.
struct Tracked {
    // Only the first `count` entries are live; the order of entries is not kept.
    const void* items[kMaxTracked];
    size_t count;

    void Add(const void* item) {
        // Once kMaxTracked items are held, further ones are not recorded, and a later Remove of
        // one of them returns false.
        if (count < kMaxTracked) items[count++] = item;
    }
    bool Remove(const void* item) {
        for (size_t i = 0; i < count; ++i) {
            if (items[i] == item) {
                // The last live entry fills the gap, so removal costs no shifting; duplicates are
                // removed one at a time.
                items[i] = items[--count];
                return true;
            }
        }
        return false;
    }
};

// Filled by RouteImport with the addresses the module's import slots held before routing, so each
// routed function forwards to what the module would have called.
struct Real {
    decltype(&LocalAlloc) localAlloc;
    decltype(&LocalFree) localFree;
    decltype(&CreateFileA) createFile;
    decltype(&CloseHandle) closeHandle;
#if defined(_WIN64)
    decltype(&GetFileSizeEx) getFileSizeEx;
    decltype(&SetFilePointerEx) setFilePointerEx;
#else
    decltype(&GetFileSize) getFileSize;
    decltype(&SetFilePointer) setFilePointer;
#endif
    decltype(&ReadFile) readFile;
    void*(__cdecl* malloc)(size_t);
    void(__cdecl* free)(void*);
} g_real;

// Installed by SetFaults; zero fields mean no fault of that kind.
HostFaults g_faults;
// Numbers every allocation request, refused ones included, from 1 after each SetFaults.
uint32_t g_allocations = 0;
uint32_t g_reads = 0;
Tracked g_blocks{};
Tracked g_heapBuffers{};
Tracked g_files{};

// Counts the request before judging it, so failAllocationNumber 3 refuses exactly the third
// LocalAlloc or malloc since SetFaults, whichever of the two it is. A limit of 0 means no size
// limit; with a limit of 100, a request of 101 bytes is refused and one of 100 passes.
bool AllocationRefused(size_t bytes) {
    const uint32_t number = ++g_allocations;
    if (g_faults.failAllocationNumber != 0 && number == g_faults.failAllocationNumber) return true;
    return g_faults.allocationLimit != 0 && bytes > g_faults.allocationLimit;
}

HLOCAL WINAPI RoutedLocalAlloc(UINT flags, SIZE_T bytes) {
    EXPECT_EQ(flags, static_cast<UINT>(LMEM_MOVEABLE | LMEM_ZEROINIT))
        << "blocks for the host are moveable and zero-initialised";
    // A refused request returns null without touching the real allocator, as a real out-of-memory
    // failure would.
    if (AllocationRefused(bytes)) return nullptr;
    const HLOCAL block = g_real.localAlloc(flags, bytes);
    // Only blocks that were really allocated are tracked, so Counts().liveBlocks shows what the
    // module still holds.
    if (block != nullptr) g_blocks.Add(block);
    return block;
}

HLOCAL WINAPI RoutedLocalFree(HLOCAL block) {
    EXPECT_TRUE(g_blocks.Remove(block)) << "the module freed a block it does not own";
    // LocalFlags gives the lock count in its low bits; a nonzero count means LocalLock was not
    // matched by LocalUnlock before the free.
    EXPECT_EQ(LocalFlags(block) & LMEM_LOCKCOUNT, 0u) << "a block is freed while locked";
    return g_real.localFree(block);
}

HANDLE WINAPI RoutedCreateFile(LPCSTR path, DWORD access, DWORD share,
                               LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                               HANDLE templateFile) {
    // The module must open files read-only, shareable for reading, and existing only; each
    // differing argument is reported, and the call still goes on.
    EXPECT_EQ(access, static_cast<DWORD>(GENERIC_READ));
    EXPECT_EQ(share, static_cast<DWORD>(FILE_SHARE_READ));
    EXPECT_EQ(security, nullptr);
    EXPECT_EQ(disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(templateFile, nullptr);
    // An injected open failure sets a last error, so the module sees it as it would a real
    // refusal.
    if (g_faults.failOpen) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE file =
        g_real.createFile(path, access, share, security, disposition, flags, templateFile);
    // Only handles that were really opened are tracked, so Counts().openFiles shows what the
    // module still has open.
    if (file != INVALID_HANDLE_VALUE) g_files.Add(file);
    return file;
}

BOOL WINAPI RoutedCloseHandle(HANDLE handle) {
    // The handle is checked and the real CloseHandle is still called, so a mismatch is reported
    // without leaking the handle.
    EXPECT_TRUE(g_files.Remove(handle)) << "the module closed a handle it did not open";
    return g_real.closeHandle(handle);
}

#if defined(_WIN64)

// The 64-bit module asks sizes and moves with the 64-bit forms.
BOOL WINAPI RoutedGetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
    // An injected failure returns FALSE before the size is written, leaving *size as the caller
    // left it.
    if (g_faults.failSize) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return g_real.getFileSizeEx(file, size);
}

BOOL WINAPI RoutedSetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position,
                                   DWORD method) {
    // The module is expected never to seek to offset 0 or relative to anything but the start.
    EXPECT_NE(distance.QuadPart, 0) << "the module moves only to an offset that is not 0";
    EXPECT_EQ(method, static_cast<DWORD>(FILE_BEGIN));
    // ERROR_NEGATIVE_SEEK is the last error a failing seek reports to the module.
    if (g_faults.failSeek) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    return g_real.setFilePointerEx(file, distance, position, method);
}

#else

// The 32-bit module keeps to the calls every 32-bit Windows has: the size with its high part,
// and moves by 31-bit offsets, the only ones a 32-bit host can pass.
DWORD WINAPI RoutedGetFileSize(HANDLE file, LPDWORD high) {
    // The check only reports a null pointer; the call still goes through with it.
    EXPECT_NE(high, nullptr) << "without the high part a size beyond 4 GiB reads as a small one";
    if (g_faults.failSize) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_FILE_SIZE;
    }
    // A stale error from before must not make a valid size of all low bits set a failure.
    SetLastError(ERROR_ACCESS_DENIED);
    return g_real.getFileSize(file, high);
}

// A LONG offset reaches only 2^31 - 1, which is why no high part is expected.
DWORD WINAPI RoutedSetFilePointer(HANDLE file, LONG offset, PLONG high, DWORD method) {
    EXPECT_EQ(high, nullptr) << "a 32-bit offset needs no high part";
    EXPECT_NE(offset, 0) << "the module moves only to an offset that is not 0";
    EXPECT_EQ(method, static_cast<DWORD>(FILE_BEGIN));
    if (g_faults.failSeek) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        // INVALID_SET_FILE_POINTER together with a set last error is how the module is expected to
        // tell this failure apart.
        return INVALID_SET_FILE_POINTER;
    }
    return g_real.setFilePointer(file, offset, high, method);
}

#endif

BOOL WINAPI RoutedReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD bytesRead,
                           LPOVERLAPPED overlapped) {
    EXPECT_EQ(overlapped, nullptr);
    // Reads are numbered from 1 after each SetFaults, so failReadNumber 0 never matches, while
    // failRead fails every read.
    const uint32_t number = ++g_reads;
    if (g_faults.failRead || number == g_faults.failReadNumber) {
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    // Asks the real ReadFile for fewer bytes than the module wanted: with shortReadBy 30, a
    // request of 100 asks for 70 and one of 20 asks for 0.
    if (g_faults.shortReadBy != 0) {
        count = count > g_faults.shortReadBy ? count - g_faults.shortReadBy : 0;
    }
    return g_real.readFile(file, buffer, count, bytesRead, overlapped);
}

// Shares AllocationRefused with RoutedLocalAlloc, so one numbering and one limit cover both
// allocators.
void* __cdecl RoutedMalloc(size_t bytes) {
    if (AllocationRefused(bytes)) return nullptr;
    void* buffer = g_real.malloc(bytes);
    if (buffer != nullptr) g_heapBuffers.Add(buffer);
    return buffer;
}

void __cdecl RoutedFree(void* buffer) {
    g_heapBuffers.Remove(buffer);  // the C runtime in the module may free its own, too
    g_real.free(buffer);
}

template <typename Function>
const void* Address(Function function) {
    return reinterpret_cast<const void*>(function);
}

// Points the module's import of `dll`!`name` at `replacement` and gives the original.
bool RouteImport(HMODULE module, const char* dll, const char* name, const void* replacement,
                 void* original) {
    // The module handle is its load address, so every relative virtual address in the headers is
    // an offset from base.
    auto* base = reinterpret_cast<uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
    // The import descriptor table ends with an all-zero entry, so a zero Name stops the walk.
    for (; descriptor->Name != 0; ++descriptor) {
        // Windows compares DLL names without case, so "KERNEL32.dll" also matches "kernel32.dll".
        if (_stricmp(reinterpret_cast<const char*>(base + descriptor->Name), dll) != 0) continue;
        // The original thunks keep the import names after binding, while the slots at FirstThunk
        // hold the addresses that calls go through.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal has no name to compare, so it is skipped.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
            // The address the slot held before routing is copied out first, so the routed function
            // can still reach the real one.
            std::memcpy(original, &slots->u1.Function, sizeof(void*));
            DWORD protection;
            // The import address table may be read-only after loading; the old protection is
            // restored once the slot is written.
            VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &protection);
            slots->u1.Function = reinterpret_cast<uintptr_t>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof(void*), protection, &protection);
            return true;
        }
    }
    // Reaching here means no slot was changed and `original` was left untouched.
    std::fprintf(stderr, "the module does not import %s from %s\n", name, dll);
    return false;
}

bool LoadModule(const char* path) {
    // The module's own start-up code runs inside LoadLibraryA, before any import is routed, so
    // what it allocates or opens there is neither counted nor checked.
    g_module.handle = LoadLibraryA(path);
    if (g_module.handle == nullptr) {
        std::fprintf(stderr, "cannot load %s (error %lu)\n", path, GetLastError());
        return false;
    }
    struct {
        const char* name;
        const void** function;
    } exports[] = {
        {"GetPluginInfo", &g_module.getPluginInfo},   {"IsSupported", &g_module.isSupported},
        {"GetPictureInfo", &g_module.getPictureInfo}, {"GetPicture", &g_module.getPicture},
        {"GetPreview", &g_module.getPreview},
    };
    // Stops at the first export that is absent, leaving the ones after it null.
    for (const auto& e : exports) {
        *e.function = reinterpret_cast<const void*>(GetProcAddress(g_module.handle, e.name));
        if (*e.function == nullptr) {
            std::fprintf(stderr, "%s exports no %s\n", path, e.name);
            return false;
        }
    }
    // Each route writes the real function's address into the matching g_real field through `real`,
    // so the routed functions are usable only after this loop.
    const struct {
        const char* dll;
        const char* name;
        const void* routed;
        void* real;
    } routes[] = {
        {"KERNEL32.dll", "LocalAlloc", Address(&RoutedLocalAlloc), &g_real.localAlloc},
        {"KERNEL32.dll", "LocalFree", Address(&RoutedLocalFree), &g_real.localFree},
        {"KERNEL32.dll", "CreateFileA", Address(&RoutedCreateFile), &g_real.createFile},
        {"KERNEL32.dll", "CloseHandle", Address(&RoutedCloseHandle), &g_real.closeHandle},
#if defined(_WIN64)
        {"KERNEL32.dll", "GetFileSizeEx", Address(&RoutedGetFileSizeEx), &g_real.getFileSizeEx},
        {"KERNEL32.dll", "SetFilePointerEx", Address(&RoutedSetFilePointerEx),
         &g_real.setFilePointerEx},
#else
        {"KERNEL32.dll", "GetFileSize", Address(&RoutedGetFileSize), &g_real.getFileSize},
        {"KERNEL32.dll", "SetFilePointer", Address(&RoutedSetFilePointer), &g_real.setFilePointer},
#endif
        {"KERNEL32.dll", "ReadFile", Address(&RoutedReadFile), &g_real.readFile},
        {"msvcrt.dll", "malloc", Address(&RoutedMalloc), &g_real.malloc},
        {"msvcrt.dll", "free", Address(&RoutedFree), &g_real.free},
    };
    for (const auto& route : routes) {
        // Stops at the first import that cannot be found; the routes before it stay in place.
        if (!RouteImport(g_module.handle, route.dll, route.name, route.routed, route.real)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Every export wrapper below passes its arguments in the order of the export's function type,
// which CallExport checks at compile time on 32-bit.
int32_t CallGetPluginInfo(int32_t index, char* buffer, int32_t bufferLength) {
    return CallExport<GetPluginInfoFunction>("GetPluginInfo", g_module.getPluginInfo, index, buffer,
                                             bufferLength);
}

int32_t CallIsSupported(const char* fileName, HostHead head) {
    return CallExport<IsSupportedFunction>("IsSupported", g_module.isSupported, fileName, head);
}

int32_t CallGetPictureInfo(const char* buffer, HostLength length, uint32_t flag,
                           PictureInfo* info) {
    return CallExport<GetPictureInfoFunction>("GetPictureInfo", g_module.getPictureInfo, buffer,
                                              length, flag, info);
}

int32_t CallGetPicture(const char* buffer, HostLength length, uint32_t flag, HostBlock* info,
                       HostBlock* bits, ProgressCallback progress, HostUserData userData) {
    return CallExport<GetPictureFunction>("GetPicture", g_module.getPicture, buffer, length, flag,
                                          info, bits, progress, userData);
}

int32_t CallGetPreview(const char* buffer, HostLength length, uint32_t flag, HostBlock* info,
                       HostBlock* bits, ProgressCallback progress, HostUserData userData) {
    return CallExport<GetPreviewFunction>("GetPreview", g_module.getPreview, buffer, length, flag,
                                          info, bits, progress, userData);
}

// Resets both counters so allocation and read numbers in the new plan count from 1 again.
void SetFaults(const HostFaults& faults) {
    g_faults = faults;
    g_allocations = 0;
    g_reads = 0;
}

// Counts what the module holds right now; lockedBlocks is the share of live blocks whose lock
// count is not 0.
HostCounts Counts() {
    HostCounts counts{};
    counts.liveBlocks = static_cast<uint32_t>(g_blocks.count);
    for (size_t i = 0; i < g_blocks.count; ++i) {
        if ((LocalFlags(const_cast<void*>(g_blocks.items[i])) & LMEM_LOCKCOUNT) != 0) {
            ++counts.lockedBlocks;
        }
    }
    counts.liveHeapBuffers = static_cast<uint32_t>(g_heapBuffers.count);
    counts.openFiles = static_cast<uint32_t>(g_files.count);
    counts.allocations = g_allocations;
    counts.reads = g_reads;
    return counts;
}

// The lock count is read before this function's own LocalLock, so it shows how the module left the
// block.
ReceivedBlock TakeBlock(HostBlock block) {
    ReceivedBlock received;
    received.lockCount = static_cast<int>(LocalFlags(block) & LMEM_LOCKCOUNT);
    received.size = LocalSize(block);
    // The bytes are zero-filled by resize, so a block whose lock gives null reads as its size in
    // zeros.
    received.bytes.resize(received.size);
    // A 0-byte block has no memory behind it: its lock gives null, which is no failure.
    const void* bytes = LocalLock(block);
    if (received.size > 0 && bytes != nullptr) {
        std::memcpy(received.bytes.data(), bytes, received.size);
    }
    LocalUnlock(block);
    // Untracked before it is freed, so freeing a block the host received is not reported as the
    // module giving back a block it does not own.
    g_blocks.Remove(block);
    // LocalFree returns null on success.
    EXPECT_EQ(LocalFree(block), nullptr) << "the host cannot free a block it received";
    return received;
}

std::string WriteSparseFile(const std::string& name, uint64_t size, uint64_t offset,
                            const std::vector<uint8_t>& bytes) {
    // TempDir ends with a separator, so the name is appended directly.
    const std::string path = ::testing::TempDir() + "vurovi_" + name;
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    // Marked sparse where the file system knows the mark; Wine's files on Linux are sparse
    // wherever nothing was written anyway.
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(size);
    DWORD written = 0;
    // Sets the length first, then writes the bytes at `offset`; everything between stays
    // unwritten.
    bool ok = SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    position.QuadPart = static_cast<LONGLONG>(offset);
    ok = ok && SetFilePointerEx(file, position, nullptr, FILE_BEGIN) &&
         WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
    // The handle is closed on failure too, before the partial file is deleted.
    CloseHandle(file);
    if (ok) return path;
    DeleteFileA(path.c_str());
    return "";
}

// Gives the peak working set of the whole process in bytes, or 0 if the query fails.
uint64_t PeakMemoryBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

HostHead OpenHostFile(const std::string& path) {
    // Opens with the arguments RoutedCreateFile expects of the module.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    // A failed open gives 0 rather than INVALID_HANDLE_VALUE.
    return file == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<HostHead>(file);
}

int64_t HostFilePosition(HostHead file) {
    // The last error is cleared first because INVALID_SET_FILE_POINTER is also a valid position;
    // only a set error makes it a failure.
    SetLastError(NO_ERROR);
    const DWORD position = SetFilePointer(reinterpret_cast<HANDLE>(file), 0, nullptr, FILE_CURRENT);
    if (position == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    return position;
}

void SetHostFilePosition(HostHead file, int64_t position) {
    // The position is cut to a LONG, with no high part.
    SetFilePointer(reinterpret_cast<HANDLE>(file), static_cast<LONG>(position), nullptr,
                   FILE_BEGIN);
}

void CloseHostFile(HostHead file) {
    CloseHandle(reinterpret_cast<HANDLE>(file));
}

// Places the bytes so they end exactly where a no-access page begins. With 4096-byte pages and
// 5000 bytes: 2 data pages, a 12288-byte mapping, the guard at offset 8192 and the data at offset
// 3192. With no bytes, the mapping is one guard page and data_ points at its start.
GuardedBytes::GuardedBytes(const std::vector<uint8_t>& bytes) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    const size_t dataPages = (bytes.size() + page - 1) / page;
    mappingSize_ = (dataPages + 1) * page;
    mapping_ = VirtualAlloc(nullptr, mappingSize_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (mapping_ == nullptr) {
        ADD_FAILURE() << "cannot reserve " << mappingSize_ << " bytes";
        return;
    }
    // The guard page is the last page of the mapping, right after the data pages.
    uint8_t* guard = static_cast<uint8_t*>(mapping_) + dataPages * page;
    DWORD protection;
    VirtualProtect(guard, page, PAGE_NOACCESS, &protection);
    // Reading even one byte past the end lands on the guard page and faults.
    data_ = guard - bytes.size();
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
}

GuardedBytes::~GuardedBytes() {
    if (mapping_ != nullptr) VirtualFree(mapping_, 0, MEM_RELEASE);
}

// Returns the page only if it was placed exactly at `address`; any other placement is released and
// gives null.
uint8_t* MapPageAt(uintptr_t address) {
    void* page = VirtualAlloc(reinterpret_cast<void*>(address), 4096, MEM_RESERVE | MEM_COMMIT,
                              PAGE_READWRITE);
    if (page != nullptr && page != reinterpret_cast<void*>(address)) {
        VirtualFree(page, 0, MEM_RELEASE);
        return nullptr;
    }
    return static_cast<uint8_t*>(page);
}

#if !defined(_WIN64)

namespace {

// The trampoline itself must see an unbalanced stack, or a pass above means nothing.
int32_t __cdecl LeavesItsArguments(int32_t a, int32_t b) {
    return a + b;
}

int32_t __stdcall RemovesItsArguments(int32_t a, int32_t b) {
    return a - b;
}

// 7 - 5 = 2 and 7 + 5 = 12 show that both arguments arrive in order; stackDelta starts at 1 so a
// delta that is never written cannot pass as 0.
TEST(StackCheck, SeesWhetherAFunctionRemovesItsArguments) {
    const uint32_t arguments[] = {7, 5};
    int32_t stackDelta = 1;
    EXPECT_EQ(VuroviCallStdcall(reinterpret_cast<const void*>(&RemovesItsArguments), arguments, 2,
                                &stackDelta),
              2u);
    EXPECT_EQ(stackDelta, 0);
    EXPECT_EQ(VuroviCallStdcall(reinterpret_cast<const void*>(&LeavesItsArguments), arguments, 2,
                                &stackDelta),
              12u);
    EXPECT_EQ(stackDelta, -8) << "a cdecl function leaves its 2 arguments on the stack";
}

}  // namespace

#endif

}  // namespace vurovi::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own flags from argv, so 2 counts only the program
    // name and the module path.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH-TO-MODULE [GoogleTest flags]\n", argv[0]);
        return 2;
    }
    // A module that cannot be loaded or routed ends the program before any test runs.
    if (!vurovi::testing::LoadModule(argv[1])) return 2;
    return RUN_ALL_TESTS();
}
