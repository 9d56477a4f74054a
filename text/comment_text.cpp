#include "text/comment_text.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>

#include "text/utf8.h"

namespace vurovi {

namespace {

const char* IconvName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Cp932:
            return "CP932";
        case TextEncoding::Latin1:
            return "ISO-8859-1";
        default:
            return "UTF-8";
    }
}

// Converts `in` with iconv. A byte sequence that is no character of the source, or a
// character the target cannot hold, counts as a failure; with `keepBad` the byte at
// fault is copied as it is and conversion goes on after it, otherwise it stops there.
// Returns true when nothing failed.
bool Convert(const char* from, const char* to, std::string_view in, bool keepBad,
             std::string* out) {
    out->clear();
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    bool exact = true;
    char* source = const_cast<char*>(in.data());
    size_t left = in.size();
    char buffer[256];
    while (left > 0) {
        char* target = buffer;
        size_t room = sizeof buffer;
        const size_t done = iconv(converter, &source, &left, &target, &room);
        out->append(buffer, static_cast<size_t>(target - buffer));
        if (done != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: a bad or unfinished sequence at `source`.
        exact = false;
        if (!keepBad) break;
        out->push_back(*source);
        ++source;
        --left;
    }
    iconv_close(converter);
    return exact;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool ParseTextEncoding(const std::string& name, TextEncoding* encoding) {
    const std::string lower = Lower(name);
    if (lower == "auto") {
        *encoding = TextEncoding::Auto;
    } else if (lower == "utf-8" || lower == "utf8") {
        *encoding = TextEncoding::Utf8;
    } else if (lower == "cp932" || lower == "shift-jis" || lower == "shift_jis" ||
               lower == "sjis") {
        *encoding = TextEncoding::Cp932;
    } else if (lower == "latin1" || lower == "latin-1" || lower == "iso-8859-1") {
        *encoding = TextEncoding::Latin1;
    } else {
        return false;
    }
    return true;
}

const char* TextEncodingName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Cp932:
            return "cp932";
        case TextEncoding::Latin1:
            return "latin1";
        default:
            return "utf-8";
    }
}

DecodedText DecodeText(std::string_view bytes, TextEncoding encoding) {
    DecodedText decoded{std::string(), encoding, true};
    if (encoding == TextEncoding::Auto) {
        decoded.encoding = IsValidUtf8(bytes) ? TextEncoding::Utf8 : TextEncoding::Cp932;
    }
    if (decoded.encoding == TextEncoding::Utf8) {
        decoded.text.assign(bytes);
        decoded.exact = IsValidUtf8(bytes);
        return decoded;
    }
    decoded.exact = Convert(IconvName(decoded.encoding), "UTF-8", bytes, true, &decoded.text);
    return decoded;
}

bool EncodeText(std::string_view text, TextEncoding encoding, std::string* bytes,
                TextEncoding* used) {
    if (!IsValidUtf8(text)) {
        // Bytes of some other encoding, given as they are to be stored.
        bytes->assign(text);
        *used = encoding;
        return encoding == TextEncoding::Auto;
    }
    if (encoding == TextEncoding::Utf8) {
        bytes->assign(text);
        *used = encoding;
        return true;
    }
    const TextEncoding wanted = encoding == TextEncoding::Auto ? TextEncoding::Cp932 : encoding;
    if (Convert("UTF-8", IconvName(wanted), text, false, bytes)) {
        *used = wanted;
        return true;
    }
    if (encoding != TextEncoding::Auto) return false;
    bytes->assign(text);
    *used = TextEncoding::Utf8;
    return true;
}

}  // namespace vurovi
