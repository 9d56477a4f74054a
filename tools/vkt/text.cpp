/*
 * Turns bytes of unknown encoding into text a terminal or a JSON reader can take, and into hex and
 * back. TerminalText and JsonString walk the input with DecodeUtf8, which gives the length of the
 * sequence at the front and its code point. Each step removes that many bytes, or one when the
 * length is 0, so the loop always advances. HexBytes and ParseHexBytes are inverses.
 */
#include "tools/vkt/text.h"

#include <cstdint>
#include <cstdio>

namespace vurovi::vkt {

namespace {

// Characters a terminal shows as nothing or that change the order of the text around them.
bool IsInvisibleOrReordering(uint32_t c) {
    // Every ASCII value also falls under c < 0xA0, which is why TerminalText asks only about
    // multi-byte sequences; for those this range catches the C1 controls U+0080 to U+009F.
    return c < 0xA0 || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

void AppendHexEscape(std::string* out, const char* prefix, unsigned value, int digits) {
    char buffer[16];
    // %0*x pads to `digits` places, e.g. prefix \x, value 0x1b and 2 digits give \x1b.
    std::snprintf(buffer, sizeof buffer, "%s%0*x", prefix, digits, value);
    *out += buffer;
}

}  // namespace

std::string TerminalText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const char c = bytes[0];
        // Done before decoding so these come out as readable escapes rather than \x09 and the
        // like, and so every backslash in the result begins an escape.
        if (c == '\t' || c == '\r' || c == '\n' || c == '\\' || c == '"') {
            out += '\\';
            out += c == '\t' ? 't' : c == '\r' ? 'r' : c == '\n' ? 'n' : c;
            bytes.remove_prefix(1);
            continue;
        }
        uint32_t codePoint = 0;
        const size_t length = DecodeUtf8(bytes, &codePoint);
        const bool visible = length == 1 ? codePoint >= 0x20 && codePoint < 0x7F
                                         : length > 1 && !IsInvisibleOrReordering(codePoint);
        if (visible) {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
            continue;
        }
        // Escape the whole sequence, or the one byte that starts no character.
        const size_t escaped = length == 0 ? 1 : length;
        // A hidden character has all its bytes escaped, e.g. U+200B becomes \xe2\x80\x8b.
        for (size_t i = 0; i < escaped; ++i) {
            AppendHexEscape(&out, "\\x", static_cast<uint8_t>(bytes[i]), 2);
        }
        bytes.remove_prefix(escaped);
    }
    return out;
}

std::string JsonString(std::string_view bytes) {
    std::string out = "\"";
    while (!bytes.empty()) {
        uint32_t codePoint = 0;
        const size_t length = DecodeUtf8(bytes, &codePoint);
        if (length == 0) {
            out += "\\ufffd";
            bytes.remove_prefix(1);
            continue;
        }
        switch (codePoint) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (codePoint < 0x20 || codePoint == 0x7F || codePoint == 0x2028 ||
                    codePoint == 0x2029) {
                    AppendHexEscape(&out, "\\u", codePoint, 4);
                } else {
                    out.append(bytes.substr(0, length));
                }
        }
        bytes.remove_prefix(length);
    }
    return out + "\"";
}

std::string HexBytes(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    for (char c : bytes) {
        out += kDigits[static_cast<uint8_t>(c) >> 4];
        out += kDigits[static_cast<uint8_t>(c) & 0x0F];
    }
    return out;
}

bool ParseHexBytes(std::string_view hex, std::string* bytes) {
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) return false;
    bytes->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        // E.g. "7F" gives 0x7F; on a bad digit the pairs before it stay appended.
        bytes->push_back(static_cast<char>(high << 4 | low));
    }
    return true;
}

}  // namespace vurovi::vkt
