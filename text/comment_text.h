// Comment text in the encoding it was written in. Comments made on Japanese systems are
// Shift-JIS (CP932), others plain ASCII, some UTF-8; glibc's iconv converts between them.
#pragma once

#include <string>
#include <string_view>

namespace vurovi {

enum class TextEncoding {
    Auto,  // reading: UTF-8 when the bytes are valid UTF-8, else CP932; writing: CP932 when
           // the text fits, else UTF-8
    Utf8,
    Cp932,
    Latin1,
};

// "auto", "utf-8" (also "utf8"), "cp932" (also "shift-jis", "sjis"), "latin1" (also
// "iso-8859-1"), any case. False for anything else.
bool ParseTextEncoding(const std::string& name, TextEncoding* encoding);

// The name as --encoding and JSON spell it: "utf-8", "cp932", "latin1".
const char* TextEncodingName(TextEncoding encoding);

// Comment bytes read as text.
struct DecodedText {
    // UTF-8. A byte that is no character of the encoding is kept as it is, so it stays
    // malformed UTF-8: TerminalText shows it as \xNN and JsonString as U+FFFD.
    std::string text;
    TextEncoding encoding;  // the one used (never Auto)
    bool exact;             // every byte was a character of the encoding
};

DecodedText DecodeText(std::string_view bytes, TextEncoding encoding);

// `text` (UTF-8) as bytes of `encoding`. Auto takes CP932 when every character can be
// written in it and UTF-8 otherwise. False when a character cannot be written in an
// encoding asked for by name, or the text is not UTF-8 (then it is kept as given, as
// bytes, under Auto). `used` receives the encoding written.
bool EncodeText(std::string_view text, TextEncoding encoding, std::string* bytes,
                TextEncoding* used);

}  // namespace vurovi
