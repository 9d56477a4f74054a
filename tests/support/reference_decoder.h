// The row format read literally, one pixel at a time: the oracle the product's decoder is
// checked against and the baseline its speed is measured against. The product never calls it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/row_decoder.h"
#include "codec/title_header.h"

namespace vurovi::testing {

// Same contract as DecodeRow: decodes row y, whose mode byte is at `position`, and returns
// the position after the row. Bytes at or past `available` read as 0 and are never read.
// Plane groups go through UnpackPlaneGroup, copies through GetPixel and PutPixel, pixel by
// pixel in increasing x. Padding nibbles past the width are never written.
size_t ReferenceDecodeRow(int y, const TitleHeader& header, const uint8_t* image, size_t available,
                          size_t position, PixelSurface* surface);

// Decodes rows 0 to height - 1 into a zeroed surface the way BuildBitmap drives DecodeRow
// (a row that starts at or past the end of the stream is left as it is: zero).
void ReferenceDecodePicture(const TitleHeader& header, const uint8_t* image, size_t available,
                            PixelSurface* surface);

}  // namespace vurovi::testing
