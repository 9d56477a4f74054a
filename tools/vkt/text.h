// Showing bytes of unknown encoding (comments, file names) safely on a terminal and in JSON.
#pragma once

#include <string>
#include <string_view>

#include "text/utf8.h"

namespace vurovi::vkt {

// For a terminal: printable ASCII and well-formed UTF-8 of visible characters stay as they
// are; \t \r \n \\ and \" are spelled out; every other byte (control bytes, malformed UTF-8,
// C1 controls and the characters that reorder or hide text) becomes \xNN. The result never
// moves the cursor or changes the terminal's state.
std::string TerminalText(std::string_view bytes);

// A JSON string literal, quotes included. Well-formed UTF-8 is kept, each malformed byte
// becomes U+FFFD, control characters and U+2028/U+2029 are escaped.
std::string JsonString(std::string_view bytes);

// Lower-case hex digits, two per byte.
std::string HexBytes(std::string_view bytes);

// The bytes of hex digits (either case, two per byte); false for anything else.
bool ParseHexBytes(std::string_view hex, std::string* bytes);

}  // namespace vurovi::vkt
