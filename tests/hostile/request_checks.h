// Runs the four picture requests on one stream (GetPictureInfo and GetPicture, each from a
// memory image that ends at an inaccessible page and from a file) and checks them against
// the codec run on its own. Shared by the sweeps and the replay of regression cases, built
// natively and as a Win32 program that drives VUROVI.SPI under Wine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vurovi::testing {

// Writes `bytes` to `path`, replacing it; false when that fails.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The first thing that is wrong with the requests on `image`, or "" when all is well:
// - each result is the one the codec gives on its own (and so a listed code): for
//   GetPictureInfo what the header parse says (of the image, or of a zero-filled 2048-byte
//   window for a file), for GetPicture what a decode of the image gives;
// - on success the record, the comment block, both bitmap blocks and the progress calls
//   are exactly those of the codec; the blocks are handed over unlocked;
// - on failure the host's record or handles are left untouched;
// - after every request the plug-in holds no block, heap buffer or file.
// The file requests use `path`, which is overwritten.
std::string CheckRequests(const std::vector<uint8_t>& image, const std::string& path);

// Counts what the plug-in holds: "" when nothing, else what is left.
std::string HeldByPlugin();

}  // namespace vurovi::testing
