// The comment of a title image as text a viewer can show. The bytes are in whatever
// encoding the writer used: UTF-8 (of which ASCII is part) is taken as it is, anything else
// is read as Shift JIS (CP932), which most title images use, and whatever even that cannot
// read becomes U+FFFD. Line ends become LF; zero bytes, which C strings cannot carry, are
// dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vurovi::viewers {

std::string CommentText(const uint8_t* bytes, size_t length);

}  // namespace vurovi::viewers
