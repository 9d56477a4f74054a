/*
 * Runs the codec's header parser and bitmap builder over a test stream and turns what they hand
 * out into plain vectors that tests can compare. Decode first makes a heap copy of exactly the
 * requested prefix of the stream and parses the header from it. It then builds the bitmap with
 * RecordProgress as the progress callback, passing a Recorder through the integer user-data
 * argument so that each call lands in the returned picture. On success it copies the info and bits
 * blocks out, frees both, and renders the bits as hex rows with PixelRows. FromHex turns a spaced
 * hex dump into bytes.
 */
#include "tests/support/decode.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "codec/bitmap_builder.h"
#include "codec/row_decoder.h"
#include "codec/title_header.h"
#include "plugin/host_blocks.h"
#include "tests/support/title_stream.h"

namespace vurovi::testing {

namespace {

// Reaches the callback only as an intptr_t; calls points into the DecodedPicture being filled, and
// both live in Decode's frame for the whole BuildBitmap call.
struct Recorder {
    std::vector<std::pair<int, int>>* calls;
    int stopAtRow;
};

int32_t VUROVI_STDCALL RecordProgress(int32_t number, int32_t denominator, intptr_t userData) {
    auto* recorder = reinterpret_cast<Recorder*>(userData);
    recorder->calls->emplace_back(number, denominator);
    // The call is recorded before the answer is given, so the row that triggers a stop still shows
    // up in calls.
    return number == recorder->stopAtRow ? 1 : 0;
}

std::vector<uint8_t> CopyBlock(HostBlock block, size_t size) {
    std::vector<uint8_t> bytes(size);
    const void* data = HostBlockLock(block);
    // With size 0 the copy is skipped, but the lock and unlock still pair up.
    if (size > 0) std::memcpy(bytes.data(), data, size);
    HostBlockUnlock(block);
    return bytes;
}

}  // namespace

DecodedPicture Decode(const std::vector<uint8_t>& stream, size_t available, int stopAtRow) {
    // The default SIZE_MAX clamps to the whole stream, and any larger value does the same.
    if (available > stream.size()) available = stream.size();
    // An exact-size heap copy: one byte too far is a sanitizer report.
    std::unique_ptr<uint8_t[]> image(new uint8_t[available]);
    if (available > 0) std::memcpy(image.get(), stream.data(), available);

    DecodedPicture picture;
    TitleHeader header;
    picture.result = ParseTitleHeader(image.get(), available, &header);
    // On failure, info, bits, rows and calls stay empty and result holds the parser's code.
    if (picture.result != ResultSuccess) return picture;

    Recorder recorder{&picture.calls, stopAtRow};
    Bitmap bitmap;
    picture.result = BuildBitmap(image.get(), available, header, kHostBlocks, RecordProgress,
                                 reinterpret_cast<intptr_t>(&recorder), &bitmap);
    // If the build stops or fails, calls keeps every progress call made up to that point, which is
    // what the stopping tests inspect.
    if (picture.result != ResultSuccess) return picture;

    picture.info = CopyBlock(bitmap.info, kInfoBlockSize);
    picture.bits = CopyBlock(bitmap.bits, SurfaceSize(header.width, header.height));
    HostBlockFree(bitmap.info);
    HostBlockFree(bitmap.bits);
    // PixelRows reads the copy in picture.bits, which is why the blocks can already be freed.
    picture.rows =
        PixelRows(picture.bits.data(), RowStride(header.width), header.width, header.height);
    return picture;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // -1 means no high nibble is waiting; a trailing odd digit is dropped, so "0A 1" gives the
    // single byte 0x0A.
    int pending = -1;
    for (char c : hex) {
        // Spaces, newlines and any other non-hex characters are skipped, which lets dumps such as
        // kWorkedExample be written with spaces.
        if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (pending < 0) {
            pending = digit;
        } else {
            // The first digit of a pair is the high nibble: "f0" gives 15 << 4 | 0 = 0xF0.
            bytes.push_back(static_cast<uint8_t>(pending << 4 | digit));
            pending = -1;
        }
    }
    return bytes;
}

}  // namespace vurovi::testing
