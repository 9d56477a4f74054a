#include "codec/title_header.h"

#include <cstring>

namespace vurovi {

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
// Plane count byte plus word A, word B, width and height.
constexpr size_t kFixedHeaderLength = 9;

uint16_t ReadBigEndian16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Length of the comment once one line end (CR LF, LF or CR) is removed. Only comments of
// 2 bytes or more are trimmed, so a lone LF or CR stays as it is.
size_t TrimmedCommentLength(const uint8_t* comment, size_t length) {
    if (length < 2) return length;
    if (comment[length - 1] == kLineFeed) --length;
    if (comment[length - 1] == kCarriageReturn) --length;
    return length;
}

}  // namespace

bool HasTitleMagic(const uint8_t* image, size_t available) {
    return available >= kMagicLength && std::memcmp(image, kMagic, kMagicLength) == 0;
}

namespace {

// The one parse behind ParseTitleHeader and DiagnoseTitleHeader. Fills `header` only when
// the stream is accepted; otherwise says what failed and where.
HeaderDiagnosis ReadTitleHeader(const uint8_t* image, size_t available, TitleHeader* header) {
    if (available < kMagicLength) return {HeaderTooShort, available, 0};
    for (size_t i = 0; i < kMagicLength; ++i) {
        if (image[i] != kMagic[i]) return {HeaderWrongMagic, i, 0};
    }

    const uint8_t* comment = image + kMagicLength;
    const void* terminator = std::memchr(comment, kCommentTerminator, available - kMagicLength);
    if (terminator == nullptr) return {HeaderNoTerminator, available, 0};
    const size_t rawLength = static_cast<const uint8_t*>(terminator) - comment;

    const size_t fixedStart = kMagicLength + rawLength + 1;
    if (available - fixedStart < kFixedHeaderLength) return {HeaderFixedFieldsCut, fixedStart, 0};
    const uint8_t* fixed = image + fixedStart;
    if (fixed[0] > kMaxPlaneCount) return {HeaderTooManyPlanes, fixedStart, fixed[0]};

    const size_t commentLength = TrimmedCommentLength(comment, rawLength);
    TitleHeader h{};
    h.commentOffset = commentLength > 0 ? kMagicLength : 0;
    // A comment that does not fit 31 bits cannot come from a 32-bit host's buffer.
    h.commentLength = static_cast<int32_t>(commentLength > INT32_MAX ? INT32_MAX : commentLength);
    h.planeCount = fixed[0];
    h.bitsPerPixel = 4;
    h.wordA = ReadBigEndian16(fixed + 1);
    h.wordB = ReadBigEndian16(fixed + 3);
    h.width = ReadBigEndian16(fixed + 5);
    h.height = ReadBigEndian16(fixed + 7);
    h.paletteOffset = fixedStart + kFixedHeaderLength;
    h.paletteEntries = static_cast<uint16_t>(1u << h.planeCount);
    h.pixelDataOffset = h.paletteOffset + 2u * h.paletteEntries;
    *header = h;
    return {HeaderOk, 0, fixed[0]};
}

}  // namespace

HeaderDiagnosis DiagnoseTitleHeader(const uint8_t* image, size_t available) {
    TitleHeader unused;
    return ReadTitleHeader(image, available, &unused);
}

Result ParseTitleHeader(const uint8_t* image, size_t available, TitleHeader* header) {
    return ReadTitleHeader(image, available, header).problem == HeaderOk ? ResultSuccess
                                                                         : ResultUnknownFormat;
}

}  // namespace vurovi
