#include "tools/vkt/text.h"

#include <cstdint>
#include <cstdio>

namespace vurovi::vkt {

namespace {

// Decodes one well-formed UTF-8 sequence at the front of `bytes`; returns its length, or 0
// when it is malformed (overlong, a surrogate, above U+10FFFF, or cut short).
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
    if (bytes.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *codePoint = value;
    return length;
}

// Characters a terminal shows as nothing or that change the order of the text around them.
bool IsInvisibleOrReordering(uint32_t c) {
    return c < 0xA0 || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

void AppendHexEscape(std::string* out, const char* prefix, unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%s%0*x", prefix, digits, value);
    *out += buffer;
}

}  // namespace

std::string TerminalText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const char c = bytes[0];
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

bool IsValidUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        uint32_t codePoint = 0;
        const size_t length = DecodeUtf8(bytes, &codePoint);
        if (length == 0) return false;
        bytes.remove_prefix(length);
    }
    return true;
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

std::string ValidUtf8(std::string_view bytes) {
    std::string out;
    while (!bytes.empty()) {
        uint32_t codePoint = 0;
        const size_t length = DecodeUtf8(bytes, &codePoint);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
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
        bytes->push_back(static_cast<char>(high << 4 | low));
    }
    return true;
}

}  // namespace vurovi::vkt
