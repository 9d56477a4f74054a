// vkt as its users see it: what it prints, its messages and its exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/decode.h"
#include "tests/support/title_stream.h"
#include "tests/support/worked_example.h"
#include "tests/tools/vkt_run.h"

namespace vurovi::testing {
namespace {

// Returns the worked example as bytes. The JSON expected for a.vkt below pins its layout: 29 bytes
// in all, made of a 14-byte header, 4 bytes of palette and 11 bytes of rows, for a 10 x 5 image
// with one plane. Every Cut length below is measured against this layout.
std::vector<uint8_t> Worked() {
    return FromHex(kWorkedExample);
}

// Ends a copy of the stream at a chosen length, so that a file stops at a known place. Each call
// here passes a length shorter than the stream; resize would pad with zeros otherwise.
std::vector<uint8_t> Cut(std::vector<uint8_t> stream, size_t length) {
    stream.resize(length);
    return stream;
}

// Google Test builds a new fixture for each test, so each test has its own scratch directory. vkt
// runs with that directory as its working directory, so relative names in arguments and messages
// resolve inside it.
class CliTest : public ::testing::Test {
  protected:
    ScratchDir dir_;
};

// Checks the info text for a stream that ends one byte into its rows.
TEST_F(CliTest, InfoText) {
    // The header comes to 26 bytes: 4 of magic, the 12-byte comment, its 0x1A terminator, and 9
    // bytes of plane count, the two words and the size. Two planes give 4 colour words, which is 8
    // bytes of palette.
    std::vector<uint8_t> stream = TitleStream()
                                      .Comment("A \"title\"\x01\r\n")
                                      .Planes(2)
                                      .Words(0x1234, 0xBEEF)
                                      .Size(640, 400)
                                      .Palette({0x0000, 0xF800, 0x07C0, 0x003E})
                                      .Bytes();
    stream.push_back(0xC0);  // row 0 of 400, then the stream ends
    WriteFile(dir_ / "title.vkt", stream);
    // The file is named relatively, so every printed line carries the name exactly as given.
    const RunResult run = RunVkt({"info", "title.vkt"}, dir_.path());
    EXPECT_EQ(run.exitCode, 0);
    // The printed comment stops before the trailing carriage return and line feed, with the quotes
    // and the 0x01 byte escaped. The palette lines pin which bits of a colour word land in which
    // RGB channel.
    EXPECT_EQ(run.out,
              "title.vkt:\n"
              "  width:    640\n"
              "  height:   400\n"
              "  planes:   2\n"
              "  words:    0x1234 0xBEEF (not interpreted)\n"
              "  comment:  \"A \\\"title\\\"\\x01\"\n"
              "  colours:  4 (colour word, then RGB as a viewer gets it)\n"
              "     0  0x0000  #000000  (0, 0, 0)\n"
              "     1  0xF800  #00F800  (0, 248, 0)\n"
              "     2  0x07C0  #F80000  (248, 0, 0)\n"
              "     3  0x003E  #0000F8  (0, 0, 248)\n"
              "  header:   26 bytes\n"
              "  palette:  8 bytes\n"
              "  rows:     1 bytes, 1 of 400 rows complete, cut short\n"
              "  after:    0 bytes\n");
    // A cut-short stream is only a warning: the exit code stays 0, and the message goes to stderr
    // rather than into the info text.
    EXPECT_EQ(run.err, "title.vkt: warning: cut short after row 1 of 400 — rest left black\n");
}

// Checks JSON mode over four files: a whole one, an odd one, a cut one and one that is no image.
TEST_F(CliTest, InfoJson) {
    // The worked example plus one stray byte, which info counts under "after" and does not treat
    // as an error.
    std::vector<uint8_t> tail = Worked();
    tail.push_back(0x99);  // one byte after the last row
    WriteFile(dir_ / "a.vkt", tail);
    // Zero planes give a single colour word, so the header is 21 bytes (4 + 7 comment + 1 + 9) and
    // the palette 2 bytes. The one literal row of a 2-row image leaves b.vkt cut short, and its
    // warning names colour 0 as the fill instead of black.
    WriteFile(dir_ / "b.vkt", TitleStream()
                                  .Comment(std::string("\xE6\x97\xA5\xFF\\\t\0", 7))
                                  .Planes(0)
                                  .Size(1, 2)
                                  .Palette({0xFFFE})
                                  .Literal({"0"})
                                  .Bytes());
    // Sixteen bytes are the 14-byte header plus one of the two colour words. The missing word
    // shows as null in the JSON.
    WriteFile(dir_ / "c.vkt", Cut(Worked(), 16));
    // Four bytes that are not the magic, so d.vkt yields an error line instead of a description.
    WriteFile(dir_ / "d.vkt", {'Q', 'V', '2', '8'});
    const RunResult run =
        RunVkt({"info", "--json", "a.vkt", "b.vkt", "c.vkt", "d.vkt"}, dir_.path());
    // Warnings do not count as failures, so only d.vkt makes the exit code 1 and the summary read
    // 1 of 4.
    EXPECT_EQ(run.exitCode, 1);
    // One JSON object per line, in the order the files were given. A failed file still gets a
    // line, holding only file and error.
    EXPECT_EQ(run.out,
              R"j({"file":"a.vkt","offset":0,"width":10,"height":5,"planes":1,"word_a":0,)j"
              R"j("word_b":0,"comment":"","comment_encoding":"utf-8","comment_hex":"",)j"
              R"j("palette":[{"word":0,"red":0,"green":0,"blue":0},)j"
              R"j({"word":65534,"red":248,"green":248,"blue":248}],)j"
              R"j("bytes":{"header":14,"palette":4,"rows":11,"after":1},)j"
              R"j("rows_complete":5,"cut_short":false})j"
              "\n"
              R"j({"file":"b.vkt","offset":0,"width":1,"height":2,"planes":0,"word_a":0,)j"
              // Not UTF-8 (0xFF), so CP932: E6 97 and A5 are characters, FF is none.
              R"j("word_b":0,"comment":"譌･\ufffd\\\t\u0000","comment_encoding":"cp932",)j"
              R"j("comment_hex":"e697a5ff5c0900",)j"
              R"j("palette":[{"word":65534,"red":248,"green":248,"blue":248}],)j"
              R"j("bytes":{"header":21,"palette":2,"rows":1,"after":0},)j"
              R"j("rows_complete":1,"cut_short":true,)j"
              R"j("warning":"cut short after row 1 of 2 — rest left in colour 0 (#F8F8F8)"})j"
              "\n"
              R"j({"file":"c.vkt","offset":0,"width":10,"height":5,"planes":1,"word_a":0,)j"
              R"j("word_b":0,"comment":"","comment_encoding":"utf-8","comment_hex":"",)j"
              R"j("palette":[{"word":0,"red":0,"green":0,"blue":0},)j"
              R"j({"word":null,"red":0,"green":0,"blue":0}],)j"
              R"j("bytes":{"header":14,"palette":2,"rows":0,"after":0},)j"
              R"j("rows_complete":0,"cut_short":true,)j"
              R"j("warning":"cut short in the palette (1 of 2 colour words) — )j"
              R"j(missing colours black, picture left black"})j"
              "\n"
              R"j({"file":"d.vkt","error":"not a title image (wrong magic)"})j"
              "\n");
    // Warnings also go to stderr, prefixed with the file name, and the summary line comes last.
    EXPECT_EQ(run.err,
              "b.vkt: warning: cut short after row 1 of 2 — rest left in colour 0 (#F8F8F8)\n"
              "c.vkt: warning: cut short in the palette (1 of 2 colour words) — missing colours "
              "black, picture left black\n"
              "d.vkt: not a title image (wrong magic)\n"
              "vkt info: 1 of 4 files failed\n");
}

// Every way a file can fail, and the warnings that still give exit code 0.
TEST_F(CliTest, FileMessagesAndExitCodes) {
    // The magic followed by three bytes and no 0x1A, so the comment never ends.
    std::vector<uint8_t> noTerminator = {'Q', 'V', '2', '7', 'a', 'b', 'c'};
    std::vector<uint8_t> wrongMagic = Worked();
    wrongMagic[0] = 'P';
    // Twenty zero bytes come before a header whose plane count is 7. This shows that --offset
    // shifts the offset in the message: the count sits at 7 within the header and at 27 in the
    // file.
    std::vector<uint8_t> embedded(20, 0);
    // The plane count is at offset 7: 4 bytes of magic, 2 of comment "hi" and 1 for its
    // terminator.
    const std::vector<uint8_t> planes7 = TitleStream().Comment("hi").Planes(7).Bytes();
    embedded.insert(embedded.end(), planes7.begin(), planes7.end());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> options;
        int exitCode;
        const char* err;
    };
    // Every case writes the same name, tile.vkt, so every message starts with it. The cuts follow
    // the worked layout: 10 bytes leave 5 after offset 5 where 9 are needed, 16 and 17 end in the
    // palette, 19 in the first row, and 25 after row 3.
    const Case cases[] = {
        {"empty", {}, {}, 1, "tile.vkt: empty file\n"},
        {"short", {'Q', 'V', '2'}, {}, 1, "tile.vkt: not a title image (only 3 bytes)\n"},
        {"wrong magic", wrongMagic, {}, 1, "tile.vkt: not a title image (wrong magic)\n"},
        {"no terminator",
         noTerminator,
         {},
         1,
         "tile.vkt: header cut short: the file ends before the end of the comment (no 0x1A in "
         "the 3 bytes after the magic)\n"},
        {"one byte", {'Q'}, {}, 1, "tile.vkt: not a title image (only 1 byte)\n"},
        {"planes 7", planes7, {}, 1, "tile.vkt: plane count 7 at offset 7 (at most 4)\n"},
        {"planes 7 past an offset",
         embedded,
         {"--offset", "20"},
         1,
         "tile.vkt: plane count 7 at offset 27 (at most 4)\n"},
        {"header cut",
         Cut(Worked(), 10),
         {},
         1,
         "tile.vkt: header cut short (plane count and size need 9 bytes at offset 5, the file "
         "has 5)\n"},
        {"offset past the end",
         Worked(),
         {"--offset", "30"},
         1,
         "tile.vkt: offset 30 lies past the end of the file (29 bytes)\n"},
        {"offset at the end", Worked(), {"--offset", "29"}, 1, "tile.vkt: nothing at offset 29\n"},
        {"cut in the rows",
         Cut(Worked(), 25),
         {},
         0,
         "tile.vkt: warning: cut short after row 3 of 5 — rest left black\n"},
        {"cut in the first row",
         Cut(Worked(), 19),
         {},
         0,
         "tile.vkt: warning: cut short in the first row of 5 — picture left black\n"},
        {"cut in the palette",
         Cut(Worked(), 16),
         {},
         0,
         "tile.vkt: warning: cut short in the palette (1 of 2 colour words) — missing colours "
         "black, picture left black\n"},
        {"cut inside a colour word",
         Cut(Worked(), 17),
         {},
         0,
         "tile.vkt: warning: cut short in the palette (1 of 2 colour words; colour 1 built "
         "from half a word, its high byte) — missing colours black, picture left black\n"},
        {"whole", Worked(), {}, 0, ""},
    };
    // Each case overwrites tile.vkt before both commands run on it.
    for (const Case& c : cases) {
        WriteFile(dir_ / "tile.vkt", c.bytes);
        // info and convert must give the same exit code and message for every case. A check added
        // to one command only fails here.
        for (const char* command : {"info", "convert"}) {
            std::vector<std::string> args = {command};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.push_back("tile.vkt");
            const RunResult run = RunVkt(args, dir_.path());
            EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ", " << command;
            EXPECT_EQ(run.err, c.err) << c.name << ", " << command;
        }
    }
}

// Checks failures before any decoding: open errors, a directory, an unwritable output, an output
// equal to its input, and an endless device.
TEST_F(CliTest, FilesThatCannotBeRead) {
    // A directory named like a title image, given to convert without -r.
    std::filesystem::create_directory(dir_ / "folder.vkt");
    // A valid worked example under a .bmp name. It serves both as an input with an unwritable
    // output and as an input that would be its own output.
    WriteFile(dir_ / "x.bmp", Worked());
    // Named on the command line it is read, but its first bytes say it is no title image.
    std::filesystem::create_symlink("/dev/zero", dir_ / "zero.vkt");
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const Case cases[] = {
        {{"info", "missing.vkt"}, "missing.vkt: cannot open (No such file or directory)\n"},
        {{"convert", "folder.vkt"},
         "folder.vkt: is a directory (-r reads the title images in it)\n"},
        {{"convert", "-o", "no/such/dir/x.png", "x.bmp"},
         "x.bmp: cannot write no/such/dir/x.png (No such file or directory)\n"},
        {{"convert", "-f", "bmp", "x.bmp"},
         "x.bmp: not converted: the output x.bmp is the input itself\n"},
        {{"info", "zero.vkt"}, "zero.vkt: not a title image (wrong magic)\n"},
        {{"convert", "zero.vkt"}, "zero.vkt: not a title image (wrong magic)\n"},
    };
    for (const Case& c : cases) {
        const RunResult run = RunVkt(c.args, dir_.path());
        // args.back() is the file name, which tags each failure with its case.
        EXPECT_EQ(run.exitCode, 1) << c.args.back();
        EXPECT_EQ(run.err, c.err) << c.args.back();
    }
    // Converting x.bmp to bmp would write over the input. This checks that its bytes are unchanged
    // after the refusal.
    EXPECT_EQ(ReadFile(dir_ / "x.bmp"), Worked()) << "the input was overwritten";
    // The directory case must not have written anything into folder.vkt.
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "folder.vkt"));
}

// In a folder only regular files are read: a pipe would hang the run, a device never end.
// They are named, never opened, and have their JSON line like any file that fails.
TEST_F(CliTest, FoldersGiveRegularFilesOnly) {
    std::filesystem::create_directories(dir_ / "tree/sub");
    WriteFile(dir_ / "tree/a.vkt", Worked());
    // A named pipe with no writer: opening it for reading would block, so the run returning at all
    // shows it was never opened.
    ASSERT_EQ(mkfifo((dir_ / "tree/b.vkt").c_str(), 0600), 0);
    // A symlink to a character device. Unlike zero.vkt above, when found in a folder it is
    // reported without being read.
    std::filesystem::create_symlink("/dev/zero", dir_ / "tree/c.vkt");
    WriteFile(dir_ / "elsewhere", Worked());
    // A symlink to a regular file outside the tree is followed and converted like any other file.
    std::filesystem::create_symlink("../../elsewhere", dir_ / "tree/sub/d.vkt");
    // A dangling symlink fails at open and so counts among the failures.
    std::filesystem::create_symlink("missing", dir_ / "tree/sub/e.vkt");
    const std::string messages =
        "tree/b.vkt: not read: a named pipe (FIFO), not a regular file\n"
        "tree/c.vkt: not read: a character device, not a regular file\n"
        "tree/sub/e.vkt: cannot open (No such file or directory)\n";

    const RunResult info = RunVkt({"info", "--json", "-r", "tree"}, dir_.path());
    EXPECT_EQ(info.exitCode, 1);
    // Five entries are found under tree, the subfolder itself not being one. Three of them fail:
    // the pipe, the device and the dangling link.
    EXPECT_EQ(info.err, messages + "vkt info: 3 of 5 files failed\n");
    std::vector<std::string> lines;
    // Splits stdout into lines. A trailing newline leaves no empty last line, because at then
    // equals the size. A last line with no newline is still taken whole, because substr runs to
    // the end.
    for (size_t at = 0; at < info.out.size();) {
        const size_t end = info.out.find('\n', at);
        lines.push_back(info.out.substr(at, end - at));
        at = end == std::string::npos ? info.out.size() : end + 1;
    }
    // The expected order is a, b, c, then sub/d and sub/e.
    ASSERT_EQ(lines.size(), 5u) << info.out;
    // rfind at position 0 checks only that the line starts with this prefix.
    EXPECT_EQ(lines[0].rfind(R"j({"file":"tree/a.vkt","offset":0,"width":10,)j", 0), 0u);
    EXPECT_EQ(
        lines[1],
        R"j({"file":"tree/b.vkt","error":"not read: a named pipe (FIFO), not a regular file"})j");
    EXPECT_EQ(
        lines[2],
        R"j({"file":"tree/c.vkt","error":"not read: a character device, not a regular file"})j");
    EXPECT_EQ(lines[3].rfind(R"j({"file":"tree/sub/d.vkt","offset":0,"width":10,)j", 0), 0u);
    EXPECT_EQ(lines[4],
              R"j({"file":"tree/sub/e.vkt","error":"cannot open (No such file or directory)"})j");

    // A recursive convert keeps the subfolder layout under out, so d.vkt lands in out/sub/d.png.
    const RunResult convert = RunVkt({"convert", "-r", "-d", "out", "tree"}, dir_.path());
    EXPECT_EQ(convert.exitCode, 1);
    EXPECT_EQ(convert.err, messages + "vkt convert: 3 of 5 files failed\n");
    // ReadPng reporting an empty error is taken as the PNG having been written and read back.
    EXPECT_EQ(ReadPng(dir_ / "out/a.png").error, "");
    EXPECT_EQ(ReadPng(dir_ / "out/sub/d.png").error, "");
}

// `cat head /dev/zero | vkt info -`: standard input is read no further than the header
// lets the image reach, and a comment that never ends is given up after a bound; what
// cannot be held is an error naming the input, with its JSON line.
TEST_F(CliTest, EndlessInputsStopAtTheBound) {
    // A 16 x 16 header with one plane. Followed by endless zeros, it must stop being read once the
    // image can be complete.
    const std::vector<uint8_t> small = TitleStream().Planes(1).Size(16, 16).Bytes();
    // Four planes at the largest size, whose image cannot be held within the memory limit set for
    // that case.
    const std::vector<uint8_t> huge = TitleStream().Planes(4).Size(65535, 65535).Bytes();
    struct Case {
        const char* name;
        std::vector<uint8_t> head;  // then zeros without end
        std::vector<std::string> args;
        // Passed to RunVktPiped. It is 0 in the first two cases, which the sanitizer build still
        // runs.
        size_t memoryLimitKb;
        int exitCode;
        // Checked with find, so an empty string matches any output.
        std::string out;  // a part of standard output
        std::string err;
    };
    const Case cases[] = {
        // 16 literal rows of 3 zero bytes; the bound is 16 block rows of 4.
        {"16 x 16", small, {"info", "-"}, 0, 0, "  rows:     48 bytes\n  after:    16 bytes\n", ""},
        {"no comment end",
         {'Q', 'V', '2', '7'},
         {"info", "-"},
         0,
         1,
         "",
         "(standard input): not a title image (no 0x1A ends the comment in the first 1048576 "
         "bytes after the magic)\n"},
        {"65535 x 65535 within 200 MB",
         huge,
         {"info", "--json", "-"},
         200000,
         1,
         "{\"file\":\"-\",\"error\":\"out of memory\"}\n",
         "(standard input): out of memory\n"},
    };
    // The endless input goes through a FIFO, so the writer can keep producing bytes for as long as
    // vkt reads.
    ASSERT_EQ(mkfifo((dir_ / "input").c_str(), 0600), 0);
    // With SIGPIPE ignored, a write after vkt closes its end fails instead of killing the test
    // process. The previous handler is restored after the loop.
    const auto previous = signal(SIGPIPE, SIG_IGN);  // the writer learns of the end by EPIPE
    for (const Case& c : cases) {
#ifdef VKT_ADDRESS_SANITIZER
        if (c.memoryLimitKb != 0) continue;  // the sanitizer reserves more than the limit
#endif
        // The writer blocks in open until vkt opens the FIFO for reading. It then sends the head
        // and 64 KiB chunks of zeros until a write fails, which happens once vkt has closed the
        // pipe.
        std::thread writer([&] {
            const int fd = open((dir_ / "input").c_str(), O_WRONLY);
            std::vector<uint8_t> chunk(65536, 0);
            bool open = write(fd, c.head.data(), c.head.size()) >= 0;
            while (open) open = write(fd, chunk.data(), chunk.size()) > 0;
            close(fd);
        });
        // vkt reads the FIFO through "-", which its messages call (standard input) and its JSON
        // calls "-".
        const RunResult run = RunVktPiped(c.args, dir_.path(), dir_ / "input", c.memoryLimitKb);
        // Joined only after the run returns, so that the writer has met the closed pipe and
        // stopped.
        writer.join();
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << c.name << "\n" << run.out;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
    signal(SIGPIPE, previous);
}

// Covers argument errors, which must be told apart from file failures by exit code 2.
TEST_F(CliTest, UsageErrorsExitWithTwo) {
    // Two valid files exist, so each error comes from the arguments and not from missing input.
    WriteFile(dir_ / "a.vkt", Worked());
    WriteFile(dir_ / "b.vkt", Worked());
    struct Case {
        std::vector<std::string> args;
        const char* firstLine;
    };
    // The cases cover unknown names, options in both spaced and = forms, values out of range, and
    // combinations of -o, -d, -r and standard input that cannot work together.
    const Case cases[] = {
        {{"frobnicate"}, "vkt: unknown command 'frobnicate'"},
        {{"--frobnicate"}, "vkt: unknown option --frobnicate"},
        {{"info"}, "vkt info: no input files"},
        {{"convert"}, "vkt convert: no input files"},
        {{"info", "--bogus", "a.vkt"}, "vkt info: unknown option --bogus"},
        {{"convert", "-x", "a.vkt"}, "vkt convert: unknown option -x"},
        {{"convert", "a.vkt", "-o"}, "vkt convert: option -o needs a value"},
        {{"convert", "-o", "x.png", "a.vkt", "b.vkt"},
         "vkt convert: -o takes one input file (2 given); use -d DIR for several"},
        {{"convert", "-o", "x.png", "-d", "out", "a.vkt"},
         "vkt convert: -o and -d cannot be used together"},
        {{"convert", "--format", "gif", "a.vkt"}, "vkt convert: unknown format 'gif' (png or bmp)"},
        {{"convert", "--compression", "0", "a.vkt"},
         "vkt convert: unknown compression '0' (fast, default, small or 1 to 9)"},
        {{"convert", "--compression=10", "a.vkt"},
         "vkt convert: unknown compression '10' (fast, default, small or 1 to 9)"},
        {{"convert", "--offset", "-3", "a.vkt"},
         "vkt convert: --offset needs a byte count, not '-3'"},
        {{"info", "--offset=12k", "a.vkt"}, "vkt info: --offset needs a byte count, not '12k'"},
        {{"info", "-j", "0", "a.vkt"}, "vkt info: --jobs needs a number from 1 to 256, not '0'"},
        {{"info", "--json=yes", "a.vkt"}, "vkt info: option --json takes no value"},
        {{"info", "--encoding", "ebcdic", "a.vkt"},
         "vkt info: unknown encoding 'ebcdic' (auto, utf-8, cp932 or latin1)"},
        {{"info", "-", "a.vkt", "-"}, "vkt info: standard input ('-') can be read once"},
        // An output named for one format holding another would mislead every program.
        {{"convert", "-o", "x.jpeg", "a.vkt"},
         "vkt convert: -o x.jpeg does not end in .png, the format written (-f png or -f bmp)"},
        {{"convert", "-f", "png", "-o", "x.bmp", "a.vkt"},
         "vkt convert: -o x.bmp does not end in .png, the format written (-f png or -f bmp)"},
        {{"convert", "-f", "bmp", "-o", "x.PNG", "a.vkt"},
         "vkt convert: -o x.PNG does not end in .bmp, the format written (-f png or -f bmp)"},
        {{"convert", "-r", "-o", "x.png", "."},
         "vkt convert: -o takes one input file (-r); use -d DIR for several"},
        {{"convert", "-d", "out", "-"},
         "vkt convert: standard input has no name to write into -d; use -o"},
    };
    // Each case must exit 2 with a first line naming the command, mention --help somewhere on
    // stderr, and write nothing to stdout.
    for (const Case& c : cases) {
        const RunResult run = RunVkt(c.args, dir_.path());
        EXPECT_EQ(run.exitCode, 2) << c.firstLine;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.firstLine);
        EXPECT_NE(run.err.find("--help"), std::string::npos) << c.firstLine;
        EXPECT_EQ(run.out, "") << c.firstLine;
    }
    // No output may appear: argument errors stop the run before any conversion, even where a.vkt
    // alone could have been converted.
    EXPECT_FALSE(FileExists(dir_ / "x.png"));
    EXPECT_FALSE(FileExists(dir_ / "a.png"));

    // With no arguments, the usage text goes to stderr with exit code 2, unlike --help below.
    const RunResult bare = RunVkt({}, dir_.path());
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_EQ(bare.err.rfind("Usage: vkt COMMAND", 0), 0u) << bare.err;
}

TEST_F(CliTest, HelpAndVersion) {
    // All three spellings of global help print usage on stdout and exit 0.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
        const RunResult run = RunVkt(args, dir_.path());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out.rfind("Usage: vkt COMMAND", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("convert"), std::string::npos);
        EXPECT_EQ(run.err, "");
    }
    // For each command, --help after it, help before it and -h even after a file name all print
    // that command's usage and exit 0.
    for (const char* command : {"info", "convert", "encode"}) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{command, "--help"},
                                                     {"help", command},
                                                     {command, "x", "-h"}}) {
            const RunResult run = RunVkt(args, dir_.path());
            EXPECT_EQ(run.exitCode, 0) << command;
            EXPECT_EQ(run.out.rfind(std::string("Usage: vkt ") + command, 0), 0u) << run.out;
        }
    }
    // The version is one line: the name and the version compiled in.
    for (const char* flag : {"--version", "-V"}) {
        const RunResult run = RunVkt({flag}, dir_.path());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, std::string("vkt ") + VKT_VERSION + "\n");
    }
}

// A folder as people keep them: good pictures, a cut one, and files that are not pictures.
// Every good one is converted, each bad one named once, in the order given, whatever the
// number of threads; no progress bar when stderr is not a terminal.
TEST_F(CliTest, FolderOfMixedFiles) {
    std::filesystem::create_directory(dir_ / "in");
    // Named files are read whatever their extension, so e.txt and f.tft fail on content and c.VKT
    // is converted. f.tft has an empty comment, so its plane count is at offset 5.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"a.vkt", Worked()},
        {"b.vkt", {}},
        {"c.VKT", TitleStream().Comment("c\r\n").Planes(4).Size(20, 9).Bytes()},
        {"d.vkt", Cut(Worked(), 24)},
        {"e.txt", {'h', 'e', 'l', 'l', 'o', '\n'}},
        {"f.tft", TitleStream().Planes(9).Bytes()},
        {"g.vkt", TitleStream().Planes(3).Size(7, 7).Literal({"1234567"}).Repeat().Bytes()},
    };
    std::vector<std::string> args = {"convert", "-d", "out"};
    for (const auto& [name, bytes] : files) {
        WriteFile(dir_ / ("in/" + name), bytes);
        args.push_back("in/" + name);
    }
    // Three files fail (b, e and f). The three warnings do not count, and messages follow the
    // order of the arguments.
    const std::string wantErr =
        "in/b.vkt: empty file\n"
        "in/c.VKT: warning: cut short in the first row of 9 — picture left black\n"
        "in/d.vkt: warning: cut short after row 2 of 5 — rest left black\n"
        "in/e.txt: not a title image (wrong magic)\n"
        "in/f.tft: plane count 9 at offset 5 (at most 4)\n"
        "in/g.vkt: warning: cut short after row 2 of 7 — rest left black\n"
        "vkt convert: 3 of 7 files failed\n";
    // The same run with 1, 2 and 7 jobs, 7 being one per file, must give identical stderr.
    for (const char* jobs : {"1", "2", "7"}) {
        // out is removed each round, so the count below sees only this run's files.
        std::filesystem::remove_all(dir_ / "out");
        std::vector<std::string> withJobs = args;
        // -j goes right after the command, ahead of -d.
        withJobs.insert(withJobs.begin() + 1, {"-j", jobs});
        const RunResult run = RunVkt(withJobs, dir_.path());
        EXPECT_EQ(run.exitCode, 1) << jobs;
        EXPECT_EQ(run.err, wantErr) << jobs;
        // Cut files are still converted, with the rest left black, so four PNGs come out.
        for (const char* written : {"a.png", "c.png", "d.png", "g.png"}) {
            EXPECT_EQ(ReadPng(dir_ / ("out/" + std::string(written))).error, "") << written;
        }
        int count = 0;
        // Counts every entry in out, whatever its name.
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "out")) {
            (void)entry;
            ++count;
        }
        EXPECT_EQ(count, 4) << "only the converted files, no temporary ones";
    }
}

// Both inputs map to out/x.png because -d keeps only the base name. The second is refused rather
// than written over the first.
TEST_F(CliTest, TwoInputsForOneOutputConvertOnlyTheFirst) {
    std::filesystem::create_directories(dir_ / "one");
    std::filesystem::create_directories(dir_ / "two");
    WriteFile(dir_ / "one/x.vkt", Worked());
    WriteFile(dir_ / "two/x.vkt", TitleStream().Planes(0).Size(2, 1).Literal({"00"}).Bytes());
    const RunResult run = RunVkt({"convert", "-d", "out", "one/x.vkt", "two/x.vkt"}, dir_.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "two/x.vkt: not converted: out/x.png is the output of one/x.vkt already\n"
              "vkt convert: 1 of 2 files failed\n");
    // Width 10 is that of the worked example in one/x.vkt, while two/x.vkt is 2 wide, so the first
    // output survived.
    EXPECT_EQ(ReadPng(dir_ / "out/x.png").width, 10u);
}

}  // namespace
}  // namespace vurovi::testing
