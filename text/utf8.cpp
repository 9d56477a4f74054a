/*
 * Checks UTF-8 one sequence at a time. DecodeUtf8 takes the length from the lead byte, folds in
 * the continuation bytes, then refuses overlong forms, surrogates and values above U+10FFFF.
 * IsValidUtf8 and ValidUtf8 both walk a string by repeated DecodeUtf8 calls, the first stopping at
 * the first bad byte, the second replacing it.
 */
#include "text/utf8.h"

namespace vurovi {

size_t DecodeUtf8(std::string_view bytes, uint32_t* codePoint) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    const uint8_t lead = byte(0);
    size_t length;
    uint32_t value;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // This is checked before any continuation byte is read, so a sequence cut short at the end of
    // the view returns 0 instead of reading past it.
    if (bytes.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Indexed by length: E0 80 80 decodes to 0, which is below 0x800, so that overlong three-byte
    // form is refused.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *codePoint = value;
    return length;
}

bool IsValidUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        uint32_t codePoint = 0;
        const size_t length = DecodeUtf8(bytes, &codePoint);
        if (length == 0) return false;
        bytes.remove_prefix(length);
    }
    return true;
}

std::string ValidUtf8(std::string_view bytes) {
    std::string out;
    while (!bytes.empty()) {
        uint32_t codePoint = 0;
        const size_t length = DecodeUtf8(bytes, &codePoint);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped. With E3 81 before 'A', E3 and 81 each become U+FFFD and
            // 'A' is kept.
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return out;
}

}  // namespace vurovi
