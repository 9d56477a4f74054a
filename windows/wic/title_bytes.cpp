// Reading a title image from a stream without reading far past it. Nothing in the bytes
// says how long the picture is, so the reader asks vurovi_get_info after each piece whether
// the rows are whole yet. Pieces grow with what was read (a quarter of it, from 4 KiB up to
// 4 MiB), so that a large picture takes few rounds, while a picture inside a longer stream
// costs at most one piece more than its own bytes; once the header is known, no piece
// reaches past the most the picture's rows can take.
#include "windows/wic/title_bytes.h"

#include <wincodec.h>

namespace {

const size_t kFirstPiece = 4096;
const size_t kLargestPiece = 4u << 20;

// The most bytes the picture can take: every row a block row with every block literal.
uint64_t LargestImageLength(const vurovi_info& info) {
    const uint64_t groups = (static_cast<uint64_t>(info.width) + 7) / 8;
    const uint64_t ops = info.width == 0 ? 1 : (static_cast<uint64_t>(info.width) - 1) / 32 + 1;
    const uint64_t row = 1 + ops + groups * info.plane_count;
    return static_cast<uint64_t>(info.pixel_offset) + row * info.height;
}

// Reads until `want` bytes came or the stream has no more; `*got` is what came.
HRESULT ReadFully(IStream* stream, uint8_t* into, size_t want, size_t* got) {
    *got = 0;
    while (*got < want) {
        const size_t left = want - *got;
        const ULONG ask = left > 0x40000000u ? 0x40000000u : static_cast<ULONG>(left);
        ULONG came = 0;
        const HRESULT hr = stream->Read(into + *got, ask, &came);
        if (FAILED(hr)) return hr;
        if (came > ask) return E_UNEXPECTED;  // a stream that claims more than asked
        *got += came;
        if (came == 0) break;
    }
    return S_OK;
}

// Grows the buffer to hold `size` bytes.
HRESULT Reserve(uint8_t** data, size_t* capacity, size_t size) {
    if (size <= *capacity) return S_OK;
    HANDLE heap = GetProcessHeap();
    void* grown = *data == nullptr ? HeapAlloc(heap, 0, size) : HeapReAlloc(heap, 0, *data, size);
    if (grown == nullptr) return E_OUTOFMEMORY;
    *data = static_cast<uint8_t*>(grown);
    *capacity = size;
    return S_OK;
}

HRESULT FromHeaderError(vurovi_error error) {
    if (error == VUROVI_ERROR_TOO_SHORT || error == VUROVI_ERROR_NOT_TITLE_IMAGE)
        return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
    return WINCODEC_ERR_BADHEADER;
}

bool HeaderNeedsMore(vurovi_error error) {
    return error == VUROVI_ERROR_TOO_SHORT || error == VUROVI_ERROR_NO_COMMENT_END ||
           error == VUROVI_ERROR_HEADER_CUT;
}

HRESULT ReadPieces(IStream* stream, uint8_t** data, size_t* have, vurovi_info* info) {
    size_t capacity = 0;
    uint64_t most = UINT64_MAX;  // known once the header is
    size_t piece = kFirstPiece;
    for (;;) {
        uint64_t want = piece;
        if (most - *have < want) want = most - *have;
        if (want > SIZE_MAX - *have) return E_OUTOFMEMORY;
        size_t got = 0;
        if (want > 0) {
            HRESULT hr = Reserve(data, &capacity, *have + static_cast<size_t>(want));
            if (SUCCEEDED(hr))
                hr = ReadFully(stream, *data + *have, static_cast<size_t>(want), &got);
            if (FAILED(hr)) return hr;
            *have += got;
        }
        const bool ended = got < want;
        const vurovi_error error = vurovi_get_info(*data, *have, info);
        if (error != VUROVI_OK) {
            if (ended || !HeaderNeedsMore(error)) return FromHeaderError(error);
        } else {
            most = LargestImageLength(*info);
            if (!info->truncated || ended || *have >= most) return S_OK;
        }
        piece = *have / 4;
        if (piece < kFirstPiece) piece = kFirstPiece;
        if (piece > kLargestPiece) piece = kLargestPiece;
    }
}

}  // namespace

HRESULT ReadTitleBytes(IStream* stream, TitleBytes* title) {
    title->data = nullptr;
    title->length = 0;
    if (stream == nullptr) return E_INVALIDARG;
    LARGE_INTEGER zero = {};
    HRESULT hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    uint8_t* data = nullptr;
    size_t have = 0;
    hr = ReadPieces(stream, &data, &have, &title->info);
    if (SUCCEEDED(hr)) {
        // Just past the picture, for whoever reads on (a container holding it).
        LARGE_INTEGER end;
        end.QuadPart = static_cast<LONGLONG>(title->info.image_length);
        hr = stream->Seek(end, STREAM_SEEK_SET, nullptr);
    }
    if (FAILED(hr)) {
        if (data != nullptr) HeapFree(GetProcessHeap(), 0, data);
        return hr;
    }
    title->data = data;
    title->length = title->info.image_length;
    return S_OK;
}

void ReleaseTitleBytes(TitleBytes* title) {
    if (title->data != nullptr) HeapFree(GetProcessHeap(), 0, title->data);
    title->data = nullptr;
    title->length = 0;
}

HRESULT StreamHasMagic(IStream* stream, bool* has_magic) {
    *has_magic = false;
    if (stream == nullptr) return E_INVALIDARG;
    LARGE_INTEGER zero = {};
    ULARGE_INTEGER start = {};
    HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &start);
    if (SUCCEEDED(hr)) hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    uint8_t magic[4];
    size_t got = 0;
    hr = ReadFully(stream, magic, sizeof magic, &got);
    LARGE_INTEGER back;
    back.QuadPart = static_cast<LONGLONG>(start.QuadPart);
    const HRESULT sought = stream->Seek(back, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    if (FAILED(sought)) return sought;
    *has_magic = vurovi_probe(magic, got) != 0;
    return S_OK;
}
