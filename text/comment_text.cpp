#include "text/comment_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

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

#if defined(_WIN32)
// Windows has no iconv: its code page 932 tables do the work, held to what glibc's CP932
// takes, so that vkt reads and writes the same bytes on both systems.

void AppendUtf8(uint32_t codePoint, std::string* out) {
    if (codePoint < 0x80) {
        out->push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// One character of CP932 at the front of `in` (not empty): its length and code point, or 0
// when the bytes are none. Windows maps 0x80, 0xA0 and 0xFD-0xFF to characters that glibc
// does not: they count as none here too.
size_t DecodeCp932(std::string_view in, uint32_t* codePoint) {
    const uint8_t first = static_cast<uint8_t>(in[0]);
    if (first < 0x80) {
        *codePoint = first;
        return 1;
    }
    if (first == 0x80 || first == 0xA0 || first >= 0xFD) return 0;
    const size_t length = IsDBCSLeadByteEx(932, first) ? 2 : 1;
    if (length > in.size()) return 0;
    wchar_t wide[2];
    const int got = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, in.data(),
                                        static_cast<int>(length), wide, 2);
    if (got != 1) return 0;
    *codePoint = wide[0];
    return length;
}

// `codePoint` as CP932 bytes; false when it has none that read back as the same character.
bool EncodeCp932(uint32_t codePoint, std::string* out) {
    if (codePoint >= 0x10000) return false;  // CP932 has none outside the first plane
    const wchar_t wide = static_cast<wchar_t>(codePoint);
    char bytes[4];
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, sizeof bytes,
                                           nullptr, &usedDefault);
    uint32_t back = 0;
    if (length <= 0 || usedDefault ||
        DecodeCp932(std::string_view(bytes, static_cast<size_t>(length)), &back) !=
            static_cast<size_t>(length) ||
        back != codePoint) {
        return false;
    }
    out->append(bytes, static_cast<size_t>(length));
    return true;
}

// Converts `in` from the encoding named `from` to the one named `to` (IconvName's names),
// as the iconv version below does: a byte sequence that is no character of the source, or a
// character the target cannot hold, counts as a failure; with `keepBad` the byte at fault is
// copied as it is and conversion goes on after it, otherwise it stops there.
bool Convert(const char* from, const char* to, std::string_view in, bool keepBad,
             std::string* out) {
    out->clear();
    const std::string source = from, target = to;
    bool exact = true;
    while (!in.empty()) {
        uint32_t codePoint = 0;
        size_t length = 0;
        if (source == "UTF-8") {
            length = DecodeUtf8(in, &codePoint);
        } else if (source == "CP932") {
            length = DecodeCp932(in, &codePoint);
        } else {
            codePoint = static_cast<uint8_t>(in[0]);
            length = 1;
        }
        bool done = length > 0;
        if (done && target == "UTF-8") {
            AppendUtf8(codePoint, out);
        } else if (done && target == "CP932") {
            done = EncodeCp932(codePoint, out);
        } else if (done) {
            done = codePoint <= 0xFF;
            if (done) out->push_back(static_cast<char>(codePoint));
        }
        if (!done) {
            exact = false;
            if (!keepBad) break;
            out->push_back(in[0]);
            length = 1;
        }
        in.remove_prefix(length);
    }
    return exact;
}
#else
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
#endif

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
