// Well-formed UTF-8: what the tools and the viewer plug-ins need to tell it from the other
// encodings comments come in, and to show bytes of unknown encoding safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vurovi {

// Decodes one well-formed UTF-8 sequence at the front of `bytes` (not empty); returns its
// length, or 0 when it is malformed (overlong, a surrogate, above U+10FFFF, or cut short).
size_t DecodeUtf8(std::string_view bytes, uint32_t* codePoint);

// True when `bytes` are well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view bytes);

// `bytes` with each byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string ValidUtf8(std::string_view bytes);

}  // namespace vurovi
