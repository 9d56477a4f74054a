// vkt info: what a title image holds, as text or as one JSON object per file.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vkt/batch.h"
#include "tools/vkt/command.h"
#include "tools/vkt/picture.h"
#include "tools/vkt/text.h"

namespace vurovi::vkt {

namespace {

// Printed unchanged to standard output on --help. That check comes after ParseArgs succeeds but
// before the common and encoding options are validated, so a bad --offset value does not hide the
// help.
const char kHelp[] =
    "Usage: vkt info [OPTIONS] FILE...\n"
    "\n"
    "Shows, per title image: width, height, plane count, the palette as colour words and\n"
    "as the RGB values a viewer gets, the comment, and the bytes of header, palette and\n"
    "rows. The comment is decoded from its encoding (see --encoding); control bytes and\n"
    "bytes that are no character are shown as \\xNN.\n"
    "\n"
    "Options:\n"
    "      --json            one JSON object per file and line; a file that cannot be read\n"
    "                        gives {\"file\": ..., \"error\": ...}\n"
    "      --encoding ENC    the comment's encoding: auto (default: UTF-8 when the bytes\n"
    "                        are valid UTF-8, else CP932), utf-8, cp932 or latin1\n"
    "  -r, --recursive       read the *.vkt and *.tft files in directories, at any depth\n"
    "      --offset N        the picture starts N bytes into each file (decimal or 0x...)\n"
    "  -j, --jobs N          files read at once (default: one per core)\n"
    "  -h, --help            show this help\n"
    "\n"
    "FILE '-' reads standard input.\n";

// Passes up to four unsigned values through snprintf, and arguments the format does not use are
// ignored. The result is cut at 95 characters, which is enough for the short fixed patterns used
// here. Each call fills in at most four fields, which is why the RGB line is split over two calls.
std::string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
    return buffer;
}

// The view points into the comment bytes that `info` holds and does not copy them, so it is valid
// only as long as `info` is. A zero length gives an empty view without touching the comment
// pointer.
std::string_view CommentBytes(const vurovi_info& info) {
    if (info.comment_length == 0) return {};
    return std::string_view(reinterpret_cast<const char*>(info.comment), info.comment_length);
}

// Each palette entry shows its colour word, or dashes when the file ends before that entry. It
// then shows the RGB from colorTable, whose four-byte quads hold blue, green, red in that order.
// For example, quad bytes 0x10 0x20 0x30 print as #302010 (48, 32, 16).
std::string TextReport(const std::string& path, uint64_t offset, const PictureLayout& layout,
                       TextEncoding encoding) {
    const vurovi_info& h = layout.info;
    std::string out = ShownName(path) + ":\n";
    // The offset line appears only when --offset moved the start of the picture.
    if (offset != 0) out += "  offset:   " + std::to_string(offset) + "\n";
    out += "  width:    " + std::to_string(h.width) + "\n";
    out += "  height:   " + std::to_string(h.height) + "\n";
    out += "  planes:   " + std::to_string(h.plane_count) + "\n";
    out += Format("  words:    0x%04X 0x%04X (not interpreted)\n", h.word_a, h.word_b);
    const std::string_view comment = CommentBytes(h);
    if (comment.empty()) {
        out += "  comment:  (none)\n";
    } else {
        // With --encoding auto, the chosen encoding is named after the comment only when it is not
        // UTF-8, so a comment read as CP932 is marked.
        const DecodedText text = DecodeText(comment, encoding);
        out += "  comment:  \"" + TerminalText(text.text) + "\"";
        if (text.encoding != TextEncoding::Utf8) {
            out += std::string(" (") + TextEncodingName(text.encoding) + ")";
        }
        out += "\n";
    }
    out += "  colours:  " + std::to_string(h.palette_length) +
           " (colour word, then RGB as a viewer gets it)\n";
    // This runs over all palette_length entries, including missing ones, so colorTable must hold
    // palette_length quads even when the file was cut short.
    for (size_t i = 0; i < h.palette_length; ++i) {
        const uint8_t* quad = layout.colorTable + 4 * i;
        const std::string word =
            i < PresentPaletteEntries(layout) ? Format("0x%04X", h.palette_words[i]) : "------";
        out += Format("    %2u  ", static_cast<unsigned>(i)) + word +
               Format("  #%02X%02X%02X  (%u, ", quad[2], quad[1], quad[0], quad[2]) +
               Format("%u, %u)", quad[1], quad[0]) +
               (i < PresentPaletteEntries(layout) ? "" : "  missing") + "\n";
    }
    out += "  header:   " + std::to_string(h.palette_offset) + " bytes\n";
    out += "  palette:  " + std::to_string(layout.paletteBytes) + " bytes";
    // Each colour word takes 2 bytes, so a 16-entry palette expects 32. Fewer entries present than
    // declared adds the expected size.
    if (PresentPaletteEntries(layout) < h.palette_length) {
        out += " of " + std::to_string(2 * h.palette_length) + ", cut short";
    }
    out += "\n  rows:     " + std::to_string(layout.rowBytes) + " bytes";
    // This is added only when fewer rows are complete than the height declares.
    if (h.complete_rows < h.height) {
        out += ", " + std::to_string(h.complete_rows) + " of " + std::to_string(h.height) +
               " rows complete, cut short";
    }
    out += "\n  after:    " + std::to_string(layout.trailingBytes) + " bytes\n";
    return out;
}

// The whole report is one line. "comment" and "comment_encoding" appear even when the comment is
// empty, and "comment_hex" keeps the raw bytes that decoding may have replaced. A missing palette
// entry gets "word": null but still its RGB. "warning" is added only when non-empty.
std::string JsonReport(const std::string& path, uint64_t offset, const PictureLayout& layout,
                       TextEncoding encoding, const std::string& warning) {
    const vurovi_info& h = layout.info;
    const std::string_view comment = CommentBytes(h);
    std::string out = "{\"file\":" + JsonString(path);
    out += ",\"offset\":" + std::to_string(offset);
    out += ",\"width\":" + std::to_string(h.width);
    out += ",\"height\":" + std::to_string(h.height);
    out += ",\"planes\":" + std::to_string(h.plane_count);
    out += ",\"word_a\":" + std::to_string(h.word_a);
    out += ",\"word_b\":" + std::to_string(h.word_b);
    const DecodedText text = DecodeText(comment, encoding);
    out += ",\"comment\":" + JsonString(text.text);
    out += ",\"comment_encoding\":\"" + std::string(TextEncodingName(text.encoding)) + "\"";
    out += ",\"comment_hex\":\"" + HexBytes(comment) + "\"";
    out += ",\"palette\":[";
    for (size_t i = 0; i < h.palette_length; ++i) {
        const uint8_t* quad = layout.colorTable + 4 * i;
        if (i > 0) out += ",";
        out += "{\"word\":";
        out += i < PresentPaletteEntries(layout) ? std::to_string(h.palette_words[i])
                                                 : std::string("null");
        out += Format(",\"red\":%u,\"green\":%u,\"blue\":%u}", quad[2], quad[1], quad[0]);
    }
    // "header" is the palette offset, meaning the bytes before the palette.
    out += "],\"bytes\":{\"header\":" + std::to_string(h.palette_offset);
    out += ",\"palette\":" + std::to_string(layout.paletteBytes);
    out += ",\"rows\":" + std::to_string(layout.rowBytes);
    out += ",\"after\":" + std::to_string(layout.trailingBytes);
    out += "},\"rows_complete\":" + std::to_string(h.complete_rows);
    out += ",\"cut_short\":";
    out += IsCutShort(layout) ? "true" : "false";
    if (!warning.empty()) out += ",\"warning\":" + JsonString(warning);
    return out + "}\n";
}

}  // namespace

// Parses the arguments, answers --help, reads the options, collects the inputs, then hands every
// file to RunBatch. Usage errors return before any file is read.
int RunInfo(const std::vector<std::string>& args) {
    std::vector<OptionSpec> specs = CommonOptionSpecs();
    specs.push_back({0, "json", false});
    specs.push_back({0, "encoding", true});
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, specs, &parsed, &error)) return UsageError("info", error);
    if (parsed.Has("help")) {
        std::fputs(kHelp, stdout);
        return ExitSuccess;
    }
    CommonOptions common;
    TextEncoding encoding = TextEncoding::Auto;
    if (!ReadCommonOptions("info", parsed, &common) ||
        !ReadEncodingOption("info", parsed, &encoding)) {
        return ExitUsage;
    }
    // Operands are required; '-' stands for standard input.
    if (parsed.operands.empty()) return UsageError("info", "no input files");
    const std::vector<InputFile> files = CollectInputs(parsed.operands, common.recursive);
    const bool json = parsed.Has("json");
    // Several reports in text form are set apart by a blank line.
    const std::string separator = !json && files.size() > 1 ? "\n" : "";

    // A file that cannot be read: its message, and in JSON its line all the same.
    const auto failure = [&](size_t index, const std::string& problem) {
        const std::string& path = files[index].path;
        // The outcome is marked failed and carries the message. In JSON it also carries an error
        // line, so every input still yields exactly one line. This lambda serves both for read
        // failures inside `work` and as the failure handler given to RunBatch.
        FileOutcome outcome;
        outcome.failed = true;
        outcome.messages.push_back(ShownName(path) + ": " + problem);
        if (json) {
            outcome.out =
                "{\"file\":" + JsonString(path) + ",\"error\":" + JsonString(problem) + "}\n";
        }
        return outcome;
    };
    // Runs once per file index, possibly on several threads at once. It only reads the shared
    // captured state (files, common, json, encoding, separator), which lives until RunBatch
    // returns.
    const auto work = [&](size_t index, FileProgress*) {
        const std::string& path = files[index].path;
        FileOutcome outcome;
        TitleBytes bytes;
        PictureLayout layout;
        // A problem already found while collecting inputs skips reading entirely. Otherwise
        // reading and then examining stop at the first failure, with `problem` set by the step
        // that failed.
        std::string problem = files[index].problem;
        const bool found = !files[index].relative.empty();  // in a folder: regular files only
        if (!problem.empty() || !ReadTitleImage(path, common.offset, found, &bytes, &problem) ||
            !ExaminePicture(bytes, common.offset, &layout, &problem)) {
            return failure(index, problem);
        }
        // A cut-short file is reported as a warning message, not a failure. Its output is still
        // produced.
        const std::string warning = CutShortWarning(layout);
        if (!warning.empty()) outcome.messages.push_back(ShownName(path) + ": warning: " + warning);
        outcome.out = json ? JsonReport(path, common.offset, layout, encoding, warning)
                           : TextReport(path, common.offset, layout, encoding) + separator;
        return outcome;
    };
    return FinishBatch("info",
                       RunBatch(files.size(), work, {common.jobs, common.progressBar, failure}),
                       files.size());
}

}  // namespace vurovi::vkt
