#include "viewers/common/comment_text.h"

#include <iconv.h>

#include <cerrno>

namespace vurovi::viewers {
namespace {

// Bytes of a well-formed UTF-8 sequence starting at `at`, or 0. Overlong forms, surrogates
// and code points above U+10FFFF are malformed.
size_t Utf8SequenceLength(const uint8_t* bytes, size_t length, size_t at) {
    const uint8_t lead = bytes[at];
    if (lead < 0x80) return 1;
    size_t count = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (length - at < count) return 0;
    if (bytes[at + 1] < low || bytes[at + 1] > high) return 0;
    for (size_t i = 2; i < count; ++i) {
        if (bytes[at + i] < 0x80 || bytes[at + i] > 0xBF) return 0;
    }
    return count;
}

bool IsUtf8(const uint8_t* bytes, size_t length) {
    for (size_t at = 0; at < length;) {
        const size_t count = Utf8SequenceLength(bytes, length, at);
        if (count == 0) return false;
        at += count;
    }
    return true;
}

// Appends the UTF-8 of `bytes` read as CP932; false when iconv has no CP932 or a byte
// sequence is not CP932.
bool AppendFromCp932(const uint8_t* bytes, size_t length, std::string& out) {
    iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::string text;
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    size_t inLeft = length;
    char buffer[256];
    bool ok = true;
    while (inLeft > 0) {
        char* outAt = buffer;
        size_t outLeft = sizeof buffer;
        const size_t converted = iconv(converter, &in, &inLeft, &outAt, &outLeft);
        text.append(buffer, static_cast<size_t>(outAt - buffer));
        if (converted == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;  // EILSEQ or EINVAL: not CP932 (or cut inside a character)
            break;
        }
    }
    iconv_close(converter);
    if (ok) out += text;
    return ok;
}

void AppendUtf8WithReplacements(const uint8_t* bytes, size_t length, std::string& out) {
    for (size_t at = 0; at < length;) {
        const size_t count = Utf8SequenceLength(bytes, length, at);
        if (count == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD for each byte that starts no character
            ++at;
        } else {
            out.append(reinterpret_cast<const char*>(bytes + at), count);
            at += count;
        }
    }
}

// LF for CR LF and lone CR; no zero bytes.
std::string WithPlainLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') continue;
        if (c == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string CommentText(const uint8_t* bytes, size_t length) {
    std::string text;
    if (bytes == nullptr || length == 0) return text;
    if (IsUtf8(bytes, length)) {
        text.assign(reinterpret_cast<const char*>(bytes), length);
    } else if (!AppendFromCp932(bytes, length, text)) {
        AppendUtf8WithReplacements(bytes, length, text);
    }
    return WithPlainLineEnds(text);
}

}  // namespace vurovi::viewers
