// vkt on real archives: comments in Shift-JIS, folder trees, metadata kept through PNG,
// pipes and Ctrl-C, and the smallest stream over the choice of colour 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "codec/title_encoder.h"
#include "codec/title_header.h"
#include "tests/encoder/pictures.h"
#include "tests/encoder/shortest_search.h"
#include "tests/support/decode.h"
#include "tests/support/title_stream.h"
#include "tests/tools/vkt_run.h"

namespace vurovi::testing {
namespace {

namespace fs = std::filesystem;

// タイトル画像 テスト ("title picture test") as a Japanese system stores it.
const std::string kShiftJis =
    "\x83\x5E\x83\x43\x83\x67\x83\x8B\x89\xE6\x91\x9C\x20\x83\x65\x83\x58\x83\x67";
// The same text as UTF-8 source, which the reports must print wherever they decode kShiftJis.
const std::string kJapanese = "タイトル画像 テスト";

// A 10 x 2 one-plane stream: one literal row and one repeat row, so that the comment and the two
// words are all a test varies. The comment is stored verbatim, so callers add "\r\n" themselves
// when the stored comment should end with one.
std::vector<uint8_t> WithComment(const std::string& comment, uint16_t wordA = 0,
                                 uint16_t wordB = 0) {
    return TitleStream()
        .Comment(comment)
        .Planes(1)
        .Words(wordA, wordB)
        .Size(10, 2)
        .Palette({0x0000, 0xFFFE})
        .Literal({"11110000", "01"})
        .Repeat()
        .Bytes();
}

// Produces two lower-case digits per byte, high nibble first; the cast to uint8_t keeps bytes
// above 0x7F from indexing kDigits with a negative value. "\r\n" gives "0d0a".
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        out += kDigits[static_cast<uint8_t>(c) >> 4];
        out += kDigits[static_cast<uint8_t>(c) & 15];
    }
    return out;
}

std::string Line(const std::string& text, const std::string& start) {
    const size_t at = text.find(start);
    // Returns the text from the first match up to, but not including, the next newline; with no
    // newline after it, substr runs to the end. A missing start gives "", which makes the
    // comparison fail with both lines shown.
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
}

class ArchiveTest : public ::testing::Test {
  protected:
    // A fresh directory for each test; its path is passed to vkt as the working directory, so
    // every relative file name below resolves inside it.
    ScratchDir dir_;
};

TEST_F(ArchiveTest, CommentsAreReadInTheirEncoding) {
    struct Case {
        const char* name;
        std::string comment;  // as stored, before the CR LF
        std::vector<std::string> options;
        std::string textLine;  // the comment line of the text report
        std::string json;      // "comment" and "comment_encoding" of the JSON report
    };
    const Case cases[] = {
        {"Shift-JIS, found by itself",
         kShiftJis,
         {},
         "  comment:  \"" + kJapanese + "\" (cp932)",
         "\"comment\":\"" + kJapanese + "\",\"comment_encoding\":\"cp932\""},
        {"UTF-8 stays UTF-8",
         "日本語",
         {},
         "  comment:  \"日本語\"",
         "\"comment\":\"日本語\",\"comment_encoding\":\"utf-8\""},
        {"ASCII",
         "Autumn 1994",
         {},
         "  comment:  \"Autumn 1994\"",
         "\"comment\":\"Autumn 1994\",\"comment_encoding\":\"utf-8\""},
        {"Shift-JIS read as UTF-8 when asked: bytes escaped",
         "\x83\x5E\x83\x43",
         {"--encoding", "utf-8"},
         "  comment:  \"\\x83^\\x83C\"",
         "\"comment\":\"\\ufffd^\\ufffdC\",\"comment_encoding\":\"utf-8\""},
        {"Latin-1 when asked",
         "Caf\xE9",
         {"--encoding", "latin1"},
         "  comment:  \"Café\" (latin1)",
         "\"comment\":\"Café\",\"comment_encoding\":\"latin1\""},
        {"a byte that is no CP932 character",
         "ab\xFF",
         {},
         "  comment:  \"ab\\xff\" (cp932)",
         "\"comment\":\"ab\\ufffd\",\"comment_encoding\":\"cp932\""},
    };
    // Every case overwrites the same t.vkt. The CR LF is added here to each stored comment, while
    // the expected report lines show the comment without it.
    for (const Case& c : cases) {
        WriteFile(dir_ / "t.vkt", WithComment(c.comment + "\r\n"));
        std::vector<std::string> args = {"info", "t.vkt"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult text = RunVkt(args, dir_.path());
        EXPECT_EQ(text.exitCode, 0) << c.name << "\n" << text.err;
        EXPECT_EQ(Line(text.out, "  comment:"), c.textLine) << c.name;

        args.push_back("--json");
        const RunResult json = RunVkt(args, dir_.path());
        // The two fields must be followed directly by comment_hex, whose bytes are Hex(c.comment)
        // with no 0d0a, so the hex field holds the comment without its line end.
        EXPECT_NE(json.out.find(c.json + ",\"comment_hex\":\"" + Hex(c.comment) + "\""),
                  std::string::npos)
            << c.name << "\n"
            << json.out;
    }
}

TEST_F(ArchiveTest, EncodeWritesTheCommentInCp932WhenItCan) {
    // The input PNG is written once and shared by every case.
    WriteTestPng(dir_ / "in.png", {3, 1, {{0, 0, 0}, {248, 248, 248}}, {"01"}});
    struct Case {
        const char* name;
        std::string comment;
        std::vector<std::string> options;
        int exitCode;
        std::string stored;  // the bytes before CR LF
        std::string err;
    };
    const Case cases[] = {
        {"Japanese, CP932 by default", kJapanese, {}, 0, kShiftJis, ""},
        {"Japanese, UTF-8 on request", kJapanese, {"--encoding", "utf-8"}, 0, kJapanese, ""},
        {"Hangul has no CP932: UTF-8, said so",
         "한국어",
         {},
         0,
         "한국어",
         "in.png: warning: the comment has characters CP932 cannot hold; written as UTF-8, which "
         "viewers of Japanese systems show garbled\n"},
        {"Hangul in CP932 by name: refused",
         "한국어",
         {"--encoding", "cp932"},
         2,
         "",
         "vkt encode: the comment has characters cp932 cannot hold\nTry 'vkt encode --help'.\n"},
        {"Latin-1 on request", "Café", {"--encoding", "latin1"}, 0, "Caf\xE9", ""},
        {"bytes that are not UTF-8 stay as given", "\x82\xA0", {}, 0, "\x82\xA0", ""},
    };
    for (const Case& c : cases) {
        // Removing the old output first makes the FileExists check below see only what this run
        // wrote; a refused run must leave no file.
        fs::remove(dir_ / "out.vkt");
        std::vector<std::string> args = {"encode", "--comment", c.comment};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"in.png", "out.vkt"});
        const RunResult run = RunVkt(args, dir_.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        if (c.exitCode != 0) {
            EXPECT_FALSE(FileExists(dir_ / "out.vkt")) << c.name;
            continue;
        }
        const std::vector<uint8_t> file = ReadFile(dir_ / "out.vkt");
        // The bytes after the 4-byte magic are expected to be the stored comment, the CR LF that
        // vkt adds, and the 0x1A terminator. The size assertion keeps the slice below in range.
        const std::string written = c.stored + "\r\n\x1A";
        ASSERT_GT(file.size(), 4 + written.size()) << c.name;
        // Comparing as hex makes a mismatch print as readable digits instead of raw bytes.
        EXPECT_EQ(Hex(std::string(file.begin() + 4, file.begin() + 4 + written.size())),
                  Hex(written))
            << c.name;
    }
}

// Archives keep one game or disk per folder, often with the same file names in each.
TEST_F(ArchiveTest, FolderTreesAreMirrored) {
    const std::vector<uint8_t> first = WithComment("one");
    const std::vector<uint8_t> second =
        TitleStream().Planes(1).Size(3, 1).Palette({0x0000, 0xF800}).Literal({"101"}).Bytes();
    const std::vector<uint8_t> third =
        TitleStream().Planes(1).Size(2, 1).Palette({0xFFFE, 0}).Literal({"10"}).Bytes();
    fs::create_directories(dir_ / "archive/game1");
    fs::create_directories(dir_ / "archive/game2/extra");
    WriteFile(dir_ / "archive/game1/TITLE.VKT", first);
    WriteFile(dir_ / "archive/game2/TITLE.VKT", second);
    // Only the three title images are expected to produce outputs, logo.Tft included despite its
    // mixed-case extension; the output count below confirms that readme.txt and TITLE.png produce
    // nothing.
    WriteFile(dir_ / "archive/game2/extra/logo.Tft", third);
    WriteFile(dir_ / "archive/game2/readme.txt", {'h', 'i'});
    WriteFile(dir_ / "archive/game2/TITLE.png", {'x'});  // not a title image name

    // As the wanted paths show, the subfolders of archive are recreated under png/ without the
    // archive level itself, and each extension becomes .png.
    RunResult run = RunVkt({"convert", "-r", "-d", "png/", "archive"}, dir_.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    struct Want {
        const char* output;
        const std::vector<uint8_t>& from;
    };
    const Want wants[] = {{"png/game1/TITLE.png", first},
                          {"png/game2/TITLE.png", second},
                          {"png/game2/extra/logo.png", third}};
    for (const Want& want : wants) {
        const PngContents png = ReadPng(dir_ / want.output);
        ASSERT_EQ(png.error, "") << want.output;
        // Each PNG's pixels are compared with what the test decoder makes of the stream it came
        // from.
        EXPECT_EQ(png.rows, Decode(want.from).rows) << want.output;
    }
    size_t outputs = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "png")) {
        outputs += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(outputs, 3u);

    // Sorted by name at every level, and '-r' works for info too.
    run = RunVkt({"info", "-r", "--json", "archive"}, dir_.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const size_t a = run.out.find("archive/game1/TITLE.VKT");
    const size_t b = run.out.find("archive/game2/TITLE.VKT");
    const size_t c = run.out.find("archive/game2/extra/logo.Tft");
    // Since npos is the largest size_t, a < b < c together with c != npos means all three names
    // were found and appear in that order.
    EXPECT_TRUE(a < b && b < c && c != std::string::npos) << run.out;

    // Without -r a directory is refused, and nothing is written.
    run = RunVkt({"convert", "-d", "flat", "archive"}, dir_.path());
    EXPECT_EQ(run.exitCode, 1);
    // The directory case fails with exit code 1, and the message names the -r option.
    EXPECT_EQ(run.err, "archive: is a directory (-r reads the title images in it)\n");
}

TEST_F(ArchiveTest, ExistingAndReadOnlyOutputs) {
    WriteFile(dir_ / "a.vkt", WithComment("a"));
    WriteFile(dir_ / "b.vkt", WithComment("b"));
    ASSERT_EQ(RunVkt({"convert", "a.vkt", "b.vkt"}, dir_.path()).exitCode, 0);
    const std::vector<uint8_t> picture = ReadFile(dir_ / "a.png");
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    // a.png is read-only from the previous case, so its mode is opened up before the rewrite and
    // then set back to 0444.
    const auto reset = [&] {
        chmod((dir_ / "a.png").c_str(), 0644);
        WriteFile(dir_ / "a.png", old);
        chmod((dir_ / "a.png").c_str(), 0444);  // read-only
        WriteFile(dir_ / "b.png", old);
        chmod((dir_ / "b.png").c_str(), 0600);  // private: stays private when replaced
    };
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int exitCode;
        const char* err;
        bool aReplaced;
        bool bReplaced;
    };
    const Case cases[] = {
        {"read-only left, other replaced",
         {},
         1,
         "a.vkt: not replaced: a.png is read-only (--force replaces it)\n"
         "vkt convert: 1 of 2 files failed\n",
         false,
         true},
        {"--force replaces both", {"--force"}, 0, "", true, true},
        {"-n leaves both",
         {"-n"},
         0,
         "vkt convert: 2 of 2 files skipped, their outputs exist\n",
         false,
         false},
    };
    for (const Case& c : cases) {
        reset();
        std::vector<std::string> args = {"convert", "a.vkt", "b.vkt"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = RunVkt(args, dir_.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        // Comparing each output with the three bytes written by reset tells whether that output
        // was replaced in this case.
        EXPECT_EQ(ReadFile(dir_ / "a.png") == old, !c.aReplaced) << c.name;
        EXPECT_EQ(ReadFile(dir_ / "b.png") == old, !c.bReplaced) << c.name;
        struct stat info;
        ASSERT_EQ(stat((dir_ / "a.png").c_str(), &info), 0);
        // The modes are checked after every case, including --force, so a replaced file keeps the
        // permissions its predecessor had.
        EXPECT_EQ(info.st_mode & 0777, 0444u) << c.name;
        ASSERT_EQ(stat((dir_ / "b.png").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << c.name;
    }
    // The last case is -n, so a.png must still hold what reset wrote.
    EXPECT_EQ(ReadFile(dir_ / "a.png"), old);
}

// Comment bytes and header words travel in the PNG's text chunks and come back.
TEST_F(ArchiveTest, ConvertThenEncodeKeepsCommentAndWords) {
    struct Case {
        const char* name;
        std::string comment;  // the bytes as stored
        uint16_t wordA;
        uint16_t wordB;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"Shift-JIS comment, words",
         kShiftJis + "\r\n",
         0x1234,
         0xBEEF,
         {"iTXt Comment: " + kJapanese, "tEXt QV27 comment bytes: " + Hex(kShiftJis) + "0d0a",
          "tEXt QV27 word A: 0x1234", "tEXt QV27 word B: 0xBEEF"}},
        {"comment without a line end, control bytes",
         std::string("a\0b\x7F", 4),
         0,
         1,
         {"iTXt Comment: a?b\x7F", "tEXt QV27 comment bytes: 6100627f",
          "tEXt QV27 word B: 0x0001"}},
        {"a lone line end", "\r\n", 0, 0, {"tEXt QV27 comment bytes: 0d0a"}},
        {"nothing: no text chunks", "", 0, 0, {}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> original = WithComment(c.comment, c.wordA, c.wordB);
        WriteFile(dir_ / "t.vkt", original);
        ASSERT_EQ(RunVkt({"convert", "t.vkt"}, dir_.path()).exitCode, 0) << c.name;
        const PngContents png = ReadPng(dir_ / "t.png");
        EXPECT_EQ(png.texts, c.texts) << c.name;
        // The PNG may carry no chunks beyond what png.texts lists and the ones counted elsewhere
        // by ReadPng.
        EXPECT_EQ(png.otherChunks, 0) << c.name;

        // The literal row above is not the encoder's smallest, so compare what matters.
        const RunResult encoded = RunVkt({"encode", "t.png", "back.vkt"}, dir_.path());
        EXPECT_EQ(encoded.exitCode, 0) << c.name << "\n" << encoded.err;
        const std::vector<uint8_t> back = ReadFile(dir_ / "back.vkt");
        TitleHeader was, now;
        ASSERT_EQ(ParseTitleHeader(original.data(), original.size(), &was), ResultSuccess);
        ASSERT_EQ(ParseTitleHeader(back.data(), back.size(), &now), ResultSuccess) << c.name;
        // paletteOffset from each parsed header marks where the header bytes end, so the two
        // headers can be compared even though the rows are encoded differently.
        EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + now.paletteOffset),
                  std::vector<uint8_t>(original.begin(), original.begin() + was.paletteOffset))
            << c.name << ": magic, comment, planes, words and size";
        EXPECT_EQ(Decode(back).rows, Decode(original).rows) << c.name;
    }

    // --comment replaces the PNG's comment; the words stay.
    WriteFile(dir_ / "t.vkt", WithComment("old\r\n", 7, 8));
    ASSERT_EQ(RunVkt({"convert", "t.vkt"}, dir_.path()).exitCode, 0);
    ASSERT_EQ(RunVkt({"encode", "--comment", "new", "t.png", "back.vkt"}, dir_.path()).exitCode, 0);
    const std::vector<uint8_t> back = ReadFile(dir_ / "back.vkt");
    // The 15 bytes are 4 of magic, "new", the added CR LF, 0x1A, plane count 1, then word A 0x0007
    // and word B 0x0008 carried back from the PNG's text chunks: 4 + 3 + 2 + 1 + 1 + 4 = 15.
    EXPECT_EQ(Hex(std::string(back.begin(), back.begin() + 15)),
              Hex(std::string("QV27new\r\n\x1A\x01\x00\x07\x00\x08", 15)));
}

TEST_F(ArchiveTest, StandardInputAndOutput) {
    const std::vector<uint8_t> stream = WithComment("piped\r\n");
    WriteFile(dir_ / "t.vkt", stream);
    // The outputs wanted from standard output are made first from ordinary files, so each piped
    // run is checked byte for byte against the file path.
    ASSERT_EQ(RunVkt({"convert", "t.vkt", "-o", "want.png"}, dir_.path()).exitCode, 0);
    WriteTestPng(dir_ / "in.png", {3, 1, {{0, 0, 0}, {248, 248, 248}}, {"0110"}});
    ASSERT_EQ(RunVkt({"encode", "in.png", "want.vkt"}, dir_.path()).exitCode, 0);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* input;
        int exitCode;
        std::string wantOut;  // a prefix of standard output
        std::string err;
    };
    const std::vector<uint8_t> png = ReadFile(dir_ / "want.png");
    const std::vector<uint8_t> vkt = ReadFile(dir_ / "want.vkt");
    // For an input of "-", info names the file "(standard input)" in text output and "-" in JSON;
    // with --offset 4 the stream starts after the magic, so the magic check fails with exit code
    // 1.
    const Case cases[] = {
        {"info", {"info", "-"}, "t.vkt", 0, "(standard input):\n  width:    10\n", ""},
        {"info --json", {"info", "--json", "-"}, "t.vkt", 0, "{\"file\":\"-\",\"offset\":0,", ""},
        {"info --offset: 4 bytes in, the magic is gone",
         {"info", "--offset", "4", "-"},
         "t.vkt",
         1,
         "",
         "(standard input): not a title image (wrong magic)\n"},
        {"convert to standard output",
         {"convert", "-"},
         "t.vkt",
         0,
         std::string(png.begin(), png.end()),
         ""},
        {"convert to a file", {"convert", "-", "-o", "piped.png"}, "t.vkt", 0, "", ""},
        {"encode both ways",
         {"encode", "-", "-"},
         "in.png",
         0,
         std::string(vkt.begin(), vkt.end()),
         ""},
    };
    for (const Case& c : cases) {
        // The third argument is the file fed to vkt as standard input.
        const RunResult run = RunVkt(c.args, dir_.path(), dir_ / c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.err;
        EXPECT_EQ(run.err, c.err) << c.name;
        // Only a prefix of standard output is compared; an empty wantOut accepts any output.
        EXPECT_EQ(run.out.substr(0, c.wantOut.size()), c.wantOut) << c.name;
    }
    // The copy written through -o from standard input must match the file-to-file conversion.
    EXPECT_EQ(ReadFile(dir_ / "piped.png"), png);
}

// A full disk behind standard output is a failure, not silence, told once with its reason.
TEST_F(ArchiveTest, FailedWritesToStandardOutput) {
    WriteFile(dir_ / "t.vkt", WithComment("x"));
    // For info the message is prefixed with the program name, while for convert it is prefixed
    // with the input file's name.
    const char* kProgram = "vkt: cannot write to standard output (No space left on device)\n";
    const char* kFile = "t.vkt: cannot write to standard output (No space left on device)\n";
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"info", "t.vkt"}, kProgram},
        {{"info", "--json", "t.vkt"}, kProgram},
        {{"convert", "-o", "-", "t.vkt"}, kFile},
        {{"convert", "-f", "bmp", "-o", "-", "t.vkt"}, kFile},
    };
    for (const auto& c : cases) {
        // Standard input is /dev/null and standard output is /dev/full, where every write fails
        // with ENOSPC.
        const RunResult run = RunVkt(c.args, dir_.path(), "/dev/null", "/dev/full");
        EXPECT_EQ(run.exitCode, 1) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(run.err, c.err) << c.args[0] << " " << c.args[1];
    }
}

TEST_F(ArchiveTest, PicturesAreNotWrittenToATerminal) {
    WriteFile(dir_ / "t.vkt", WithComment("x"));
    WriteTestPng(dir_ / "in.png", {3, 1, {{0, 0, 0}, {248, 248, 248}}, {"01"}});
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        {{"convert", "-o", "-", "t.vkt"}, 2},
        {{"convert", "-f", "bmp", "-o", "-", "t.vkt"}, 2},
        {{"encode", "in.png", "-"}, 2},
        {{"info", "t.vkt"}, 0},  // text is for terminals
    };
    for (const Case& c : cases) {
        const RunResult run = RunVktOnTerminal(c.args, dir_.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0] << "\n" << run.err;
        // Picture output refused on a terminal must exit with 2, write nothing to standard output,
        // and say why on standard error.
        if (c.exitCode == 2) {
            EXPECT_EQ(run.out, "") << c.args[0];
            EXPECT_NE(run.err.find("not written to a terminal"), std::string::npos) << run.err;
        }
    }
}

// Ctrl-C or SIGTERM in the middle of writing leaves no temporary file behind, and the
// program ends by the signal (a shell shows 130 or 143).
TEST_F(ArchiveTest, SignalsRemoveTemporaryFiles) {
    // Big enough that writing its PNG takes a while; small as a title image: every row
    // repeats the one above.
    TitleStream big;
    // 16000 x 6000 pixels, yet each row is a single repeat byte, so the stream holds only the
    // header, the palette and 6000 bytes.
    big.Planes(1).Size(16000, 6000).Palette({0x0000, 0xFFFE});
    for (int y = 0; y < 6000; ++y) big.Repeat();
    const std::vector<uint8_t> stream = big.Bytes();
    // -j 1 runs one job at a time, and -d collects the outputs in out/, the directory polled
    // below.
    std::vector<std::string> args = {"convert", "-j", "1", "-d", "out"};
    // Many files, so the program is still busy when the signal comes.
    for (int i = 0; i < 50; ++i) {
        WriteFile(dir_ / ("big" + std::to_string(i) + ".vkt"), stream);
        args.push_back("big" + std::to_string(i) + ".vkt");
    }
    const struct {
        int number;
        int exitCode;
    } signals[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& s : signals) {
        fs::remove_all(dir_ / "out");
        // A separate directory receives the started program's captured output, so the polling of
        // out/ sees only PNG files and their temporary files.
        const ScratchDir capture;
        const StartedVkt vkt = StartVkt(args, dir_.path(), capture.path());
        // Waits for a temporary file (NAME.png.XXXXXX) to appear, then stops the program.
        bool seen = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!seen && std::chrono::steady_clock::now() < deadline) {
            std::error_code ignored;
            // out/ may not exist yet, so the error_code overloads are used: an error ends the scan
            // quietly, and the loop retries after 1 ms until the 20-second deadline.
            for (fs::directory_iterator it(dir_ / "out", ignored), end; !ignored && it != end;
                 it.increment(ignored)) {
                seen = seen || it->path().filename().string().find(".png.") != std::string::npos;
            }
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(seen) << "no temporary file was seen";
        // The signal is sent even if no temporary file was seen, so the exit code and cleanup are
        // still checked.
        kill(vkt.pid, s.number);
        // The expected codes are 128 plus the signal number: 128 + 2 for SIGINT and 128 + 15 for
        // SIGTERM. On failure, the size of the captured standard error is printed.
        EXPECT_EQ(WaitVkt(vkt), s.exitCode) << ReadFile(capture / "err").size();
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir_ / "out")) {
            const std::string name = entry.path().filename().string();
            // Only names containing ".png." count; finished PNG files may stay.
            if (name.find(".png.") != std::string::npos) left.push_back(name);
        }
        EXPECT_EQ(left, std::vector<std::string>()) << "signal " << s.number;
    }
}

// Pixels above the picture read as colour 0, so which colour is 0 changes the size. vkt
// tries each; the result must be the shortest encoding over every choice, as found by
// trying every encoding of every relabelling.
TEST_F(ArchiveTest, ColourZeroGivesTheSmallestStream) {
    using Rgb = std::vector<uint16_t>;
    const std::vector<Rgb> colors = {{248, 0, 0}, {0, 0, 248}, {248, 248, 248}};
    // A one-row border on top in the top-left colour, then mostly the second colour.
    const std::vector<std::string> rows = {"0000000000000000", "1111111111111111",
                                           "1111211111112111", "1111111111111111"};
    // Each digit in rows indexes colors, so the top border is red and the rest mostly blue, with
    // two white pixels.
    WriteTestPng(dir_ / "border.png", {2, 8, colors, rows});
    const RunResult run = RunVkt({"encode", "border.png", "border.vkt"}, dir_.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> file = ReadFile(dir_ / "border.vkt");

    // The shortest stream with colour `zero` as index 0, the others in order behind it.
    long encodings = 0;
    std::vector<size_t> sizes;
    for (int zero = 0; zero < 3; ++zero) {
        Picture picture = PictureFromRows(rows);
        for (uint8_t& index : picture.indexes) {
            // Colour zero becomes index 0, lower indexes move up by one and higher ones keep their
            // value. With zero = 2, index 2 becomes 0, 0 becomes 1 and 1 becomes 2; zero = 0
            // leaves the picture as it is.
            index = index == zero ? 0 : static_cast<uint8_t>(index < zero ? index + 1 : index);
        }
        // 14 header bytes (4 magic, terminator, plane count, four 2-byte words, with an empty
        // comment) plus 4 palette entries of 2 bytes for 2 planes, then the shortest row bytes.
        sizes.push_back(14 + 2 * 4 + ShortestRows(picture, 2, &encodings));
    }
    const size_t smallest = *std::min_element(sizes.begin(), sizes.end());
    EXPECT_LT(smallest, sizes[0]) << "the picture shows no gain over the top-left colour";
    // Since sizes[0] is the top-left labelling, the smallest size must come from another choice of
    // colour 0, and vkt's file must match it exactly.
    EXPECT_EQ(file.size(), smallest);

    // And it is the same picture.
    ASSERT_EQ(RunVkt({"convert", "border.vkt"}, dir_.path()).exitCode, 0);
    const PngContents back = ReadPng(dir_ / "border.png");
    ASSERT_EQ(back.error, "");
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) {
            // The indexes vkt chose may differ from the input's, so pixels are compared by their
            // RGB values through each palette.
            const auto& rgb = back.palette[DigitValue(back.rows[y][x])];
            const Rgb& want = colors[DigitValue(rows[y][x])];
            EXPECT_EQ(Rgb(rgb.begin(), rgb.end()), want) << x << ", " << y;
        }
    }
}

// An indexed PNG keeps its indexes; --renumber packs sparse ones into fewer planes.
TEST_F(ArchiveTest, RenumberPacksSparseIndexes) {
    std::vector<std::vector<uint16_t>> palette(10, {0, 0, 0});
    palette[9] = {248, 248, 0};
    std::vector<std::string> rows;
    for (int y = 0; y < 16; ++y) {
        std::string row;
        // A pixel is 9 where 7x + 3y is a multiple of 5 and 0 elsewhere; row 0 has a 9 at x = 0,
        // 5, 10 and so on.
        for (int x = 0; x < 40; ++x) row += (x * 7 + y * 3) % 5 == 0 ? '9' : '0';
        rows.push_back(row);
    }
    WriteTestPng(dir_ / "sparse.png", {3, 8, palette, rows});

    const RunResult kept = RunVkt({"encode", "sparse.png", "kept.vkt"}, dir_.path());
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    const RunResult packed =
        RunVkt({"encode", "--renumber", "sparse.png", "packed.vkt"}, dir_.path());
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_EQ(packed.err, "");
    const std::vector<uint8_t> keptFile = ReadFile(dir_ / "kept.vkt");
    const std::vector<uint8_t> packedFile = ReadFile(dir_ / "packed.vkt");
    // Byte 5 is the plane count: 4 bytes of magic, then the 0x1A terminator of an empty comment at
    // byte 4.
    EXPECT_EQ(keptFile[5], 4) << "index 9 needs 4 planes";
    EXPECT_EQ(packedFile[5], 1) << "two colours need 1";
    EXPECT_LT(packedFile.size(), keptFile.size());
    // The hint gives the packed size exactly, so it can be built from the sizes of the two files
    // actually written.
    EXPECT_EQ(kept.err, "sparse.png: hint: --renumber would write " +
                            std::to_string(packedFile.size()) + " bytes instead of " +
                            std::to_string(keptFile.size()) + " (the palette indexes change)\n");
    // Without --renumber the indexes are kept, so the decoded rows equal the input digits
    // themselves.
    EXPECT_EQ(Decode(keptFile).rows, rows);
}

}  // namespace
}  // namespace vurovi::testing
