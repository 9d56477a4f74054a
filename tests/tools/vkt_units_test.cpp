// The pieces of vkt that decide what a user sees: escaping, numbers, the progress bar.
#include <gtest/gtest.h>

#include <string>

#include "tools/vkt/batch.h"
#include "text/comment_text.h"
#include "tools/vkt/options.h"
#include "tools/vkt/text.h"

namespace vurovi::vkt {
namespace {

// Printable ASCII and well-formed UTF-8 stay as they are; controls, DEL, C1 controls, the
// right-to-left override and each byte of malformed UTF-8 become lowercase \xNN, and quote and
// backslash get a backslash.
TEST(TerminalText, KeepsVisibleTextAndEscapesTheRest) {
    const struct {
        std::string bytes;
        const char* want;
    } cases[] = {
        {"plain text", "plain text"},
        {"tab\there\r\n", "tab\\there\\r\\n"},
        {"quote \" and \\", "quote \\\" and \\\\"},
        {"\x1B[2J", "\\x1b[2J"},  // a terminal command stays text
        {std::string("nul\0!", 5), "nul\\x00!"},
        {"\x7F", "\\x7f"},
        {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
        {"\xC2\x9B", "\\xc2\\x9b"},  // C1 control in UTF-8
        {"\xE2\x80\xAE"
         "abc",
         "\\xe2\\x80\\xaeabc"},                        // right-to-left override
        {"\x82\xA0\x82\xA2", "\\x82\\xa0\\x82\\xa2"},  // Shift JIS is not UTF-8
        {"\xC0\xAF", "\\xc0\\xaf"},                    // overlong
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},           // surrogate
        {"\xE6\x97", "\\xe6\\x97"},                    // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(TerminalText(c.bytes), c.want) << c.want;
}

TEST(JsonString, EscapesWhatJsonNeedsAndReplacesMalformedBytes) {
    const struct {
        std::string bytes;
        const char* want;
    } cases[] = {
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\n\r\t\x01\x1F\x7F", "\"\\n\\r\\t\\u0001\\u001f\\u007f\""},
        {std::string("\0", 1), "\"\\u0000\""},
        {"\xE6\x97\xA5", "\"\xE6\x97\xA5\""},
        {"\xE2\x80\xA8", "\"\\u2028\""},
        {"a\xFF"
         "b\x82\xA0",
         "\"a\\ufffdb\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.bytes), c.want) << c.want;
}

// Auto takes the bytes as UTF-8 when they are valid, the empty string included, else as CP932;
// bytes CP932 cannot decode are kept raw and exact is false.
TEST(DecodeText, AutoTakesUtf8ElseCp932) {
    const struct {
        std::string bytes;
        TextEncoding asked;
        const char* text;
        TextEncoding used;
        bool exact;
    } cases[] = {
        {"", TextEncoding::Auto, "", TextEncoding::Utf8, true},
        {"abc", TextEncoding::Auto, "abc", TextEncoding::Utf8, true},
        {"\xE6\x97\xA5", TextEncoding::Auto, "\xE6\x97\xA5", TextEncoding::Utf8, true},
        {"\x93\xFA\x96\x7B", TextEncoding::Auto, "日本", TextEncoding::Cp932, true},
        {"\xB1\xB2", TextEncoding::Auto, "ｱｲ", TextEncoding::Cp932, true},  // half-width kana
        {"\x5C~", TextEncoding::Cp932, "\\~", TextEncoding::Cp932, true},   // not a yen sign
        // A lead byte without its trail byte, and a byte that is no character: kept as
        // they are, so they stay visible as bytes.
        {"a\x93", TextEncoding::Auto, "a\x93", TextEncoding::Cp932, false},
        {"\xFF"
         "b",
         TextEncoding::Auto,
         "\xFF"
         "b",
         TextEncoding::Cp932, false},
        {"\x93\xFA", TextEncoding::Utf8, "\x93\xFA", TextEncoding::Utf8, false},
        {"caf\xE9", TextEncoding::Latin1, "caf\xC3\xA9", TextEncoding::Latin1, true},
    };
    for (const auto& c : cases) {
        const DecodedText decoded = DecodeText(c.bytes, c.asked);
        EXPECT_EQ(decoded.text, c.text) << c.text;
        EXPECT_EQ(decoded.encoding, c.used) << c.text;
        EXPECT_EQ(decoded.exact, c.exact) << c.text;
    }
}

// Auto writes CP932 when every character has a CP932 form, else UTF-8; text that is not valid
// UTF-8 passes through unchanged with Auto as the encoding, while an explicit CP932 request fails
// on it.
TEST(EncodeText, Cp932WhenItCanElseUtf8) {
    const struct {
        std::string text;
        TextEncoding asked;
        bool ok;
        std::string bytes;
        TextEncoding used;
    } cases[] = {
        {"abc", TextEncoding::Auto, true, "abc", TextEncoding::Cp932},
        {"日本", TextEncoding::Auto, true, "\x93\xFA\x96\x7B", TextEncoding::Cp932},
        {"日本", TextEncoding::Utf8, true, "日本", TextEncoding::Utf8},
        {"😀", TextEncoding::Auto, true, "😀", TextEncoding::Utf8},
        {"😀", TextEncoding::Cp932, false, "", TextEncoding::Cp932},
        {"日本", TextEncoding::Latin1, false, "", TextEncoding::Latin1},
        {"café", TextEncoding::Latin1, true, "caf\xE9", TextEncoding::Latin1},
        {"\x93\xFA", TextEncoding::Auto, true, "\x93\xFA", TextEncoding::Auto},  // not UTF-8
        {"\x93\xFA", TextEncoding::Cp932, false, "\x93\xFA", TextEncoding::Cp932},
    };
    for (const auto& c : cases) {
        std::string bytes;
        TextEncoding used = TextEncoding::Auto;
        EXPECT_EQ(EncodeText(c.text, c.asked, &bytes, &used), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(bytes, c.bytes) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
}

// An even count of hex digits in either case; no odd digit, prefix or space, and the empty string
// gives no bytes.
TEST(ParseHexBytes, PairsOfDigitsOnly) {
    std::string bytes;
    EXPECT_TRUE(ParseHexBytes("", &bytes));
    EXPECT_EQ(bytes, "");
    EXPECT_TRUE(ParseHexBytes("00fF1a", &bytes));
    EXPECT_EQ(bytes, std::string("\0\xFF\x1A", 3));
    for (const char* bad : {"0", "0g", "0x12", " 12"})
        EXPECT_FALSE(ParseHexBytes(bad, &bytes)) << bad;
}

// Values up to 2^64-1 are accepted and 2^64 overflows; signs, suffixes, spaces and a bare 0x are
// refused.
TEST(ParseCount, DecimalOrHexOnly) {
    const struct {
        const char* text;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"0", true, 0},
        {"2048", true, 2048},
        {"0x800", true, 2048},
        {"0XfF", true, 255},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"", false, 0},
        {"0x", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"12k", false, 0},
        {" 1", false, 0},
        {"0x1g", false, 0},
    };
    for (const auto& c : cases) {
        uint64_t value = 0;
        EXPECT_EQ(ParseCount(c.text, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// The line stays one column short of the width, so the cursor never wraps it.
TEST(ProgressLine, FillsTheBarByTheWorkDone) {
    // At width 17, 16 columns minus " 0/4" and the two brackets leave a bar of 10; 2.5 of 4 done
    // fills 6.25, shown as 6 marks.
    EXPECT_EQ(ProgressLine(0, 0, 4, 17), "[..........] 0/4");
    EXPECT_EQ(ProgressLine(2.5, 2, 4, 17), "[######....] 2/4");
    EXPECT_EQ(ProgressLine(4, 4, 4, 17), "[##########] 4/4");
    // 50 bar columns plus 2 brackets plus " 1/2" make 56.
    EXPECT_EQ(ProgressLine(1, 1, 2, 200).size(), 52u + 4u);  // the bar stops at 50 wide
    // Width 5 leaves no room for a bar, and the line is still 6 characters long.
    EXPECT_EQ(ProgressLine(1, 1, 2, 5), "[] 1/2");           // no room: just the count
}

TEST(ThreadCount, OnePerCoreButNoMoreThanFiles) {
    // The result is the smaller of cores and files, never below 1, even with no files or no cores
    // reported.
    EXPECT_EQ(ThreadCount(3, 10), 3u);
    EXPECT_EQ(ThreadCount(8, 2), 2u);
    EXPECT_EQ(ThreadCount(4, 0), 1u);
    EXPECT_GE(ThreadCount(0, 100), 1u);
}

}  // namespace
}  // namespace vurovi::vkt
