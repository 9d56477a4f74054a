#include "viewers/common/comment_text.h"

#include <string_view>

#include "text/comment_text.h"
#include "text/utf8.h"

namespace vurovi::viewers {
namespace {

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
    if (bytes == nullptr || length == 0) return std::string();
    const std::string_view raw(reinterpret_cast<const char*>(bytes), length);
    // UTF-8 when it is, else CP932; bytes that are neither show as U+FFFD.
    const DecodedText decoded = DecodeText(raw, TextEncoding::Auto);
    return WithPlainLineEnds(decoded.exact ? decoded.text : ValidUtf8(raw));
}

}  // namespace vurovi::viewers
