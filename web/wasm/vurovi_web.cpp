// What the WebAssembly build adds to the library's exports: one memory arena for the buffers
// of the JavaScript side, and a check that vurovi_info has the layout web/vurovi.js reads.
//
// The arena starts at the heap base and serves one call at a time: the caller lays out the
// info record, the image bytes and the pixel buffers in it and hands their addresses to
// vurovi_get_info and vurovi_decode. Nothing is allocated, so there is nothing to free; the
// memory only grows, up to the largest picture decoded.
#include <cstddef>
#include <cstdint>

#include "vurovi/vurovi.h"

// Set by the linker: the first byte past the data and the stack.
extern "C" unsigned char __heap_base;

namespace {

constexpr uint64_t kPageBytes = 65536;
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

// web/vurovi.js reads vurovi_info at these offsets (wasm32: 4-byte size_t and pointers).
static_assert(sizeof(void*) == 4 && sizeof(size_t) == 4, "a 32-bit WebAssembly target");
static_assert(offsetof(vurovi_info, width) == 0);
static_assert(offsetof(vurovi_info, height) == 4);
static_assert(offsetof(vurovi_info, plane_count) == 8);
static_assert(offsetof(vurovi_info, palette_length) == 12);
static_assert(offsetof(vurovi_info, palette_words) == 16);
static_assert(offsetof(vurovi_info, palette_rgb) == 48);
static_assert(offsetof(vurovi_info, word_a) == 96);
static_assert(offsetof(vurovi_info, word_b) == 98);
static_assert(offsetof(vurovi_info, comment) == 100);
static_assert(offsetof(vurovi_info, comment_length) == 104);
static_assert(offsetof(vurovi_info, palette_offset) == 108);
static_assert(offsetof(vurovi_info, pixel_offset) == 112);
static_assert(offsetof(vurovi_info, complete_rows) == 116);
static_assert(offsetof(vurovi_info, truncated) == 120);
static_assert(offsetof(vurovi_info, image_length) == 124);
static_assert(sizeof(vurovi_info) == 128);

}  // namespace

// Makes the `bytes` bytes from the heap base part of the memory, growing it when they are
// not, and returns the heap base (16-byte aligned). NULL when the memory cannot grow that
// far; the memory is then as it was.
extern "C" __attribute__((export_name("vurovi_web_arena"))) void* vurovi_web_arena(size_t bytes) {
    const uint64_t base = reinterpret_cast<uintptr_t>(&__heap_base);
    const uint64_t end = base + bytes;
    if (end > kAddressSpace) return nullptr;
    const uint64_t have = static_cast<uint64_t>(__builtin_wasm_memory_size(0)) * kPageBytes;
    if (end > have) {
        const uint64_t pages = (end - have + kPageBytes - 1) / kPageBytes;
        if (__builtin_wasm_memory_grow(0, static_cast<size_t>(pages)) == SIZE_MAX) return nullptr;
    }
    return &__heap_base;
}
