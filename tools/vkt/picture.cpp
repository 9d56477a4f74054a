#include "tools/vkt/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codec/bitmap_builder.h"

namespace vurovi::vkt {

namespace {

std::string WithReason(const char* what, int error) {
    return std::string(what) + " (" + std::strerror(error) + ")";
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

namespace {

// A stream (standard input, a pipe, a device) to its end, the first `offset` bytes dropped.
bool ReadStream(int fd, uint64_t offset, std::vector<uint8_t>* bytes, std::string* error) {
    bytes->clear();
    uint8_t buffer[65536];
    uint64_t seen = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = WithReason("cannot read", errno);
            return false;
        }
        if (got == 0) break;
        const uint64_t end = seen + static_cast<uint64_t>(got);
        if (end > offset) {
            const size_t skip = seen >= offset ? 0 : static_cast<size_t>(offset - seen);
            bytes->insert(bytes->end(), buffer + skip, buffer + got);
        }
        seen = end;
    }
    if (offset > seen) {
        *error = "offset " + std::to_string(offset) + " lies past the end of the input (" +
                 std::to_string(seen) + " bytes)";
        return false;
    }
    bytes->shrink_to_fit();
    return true;
}

}  // namespace

bool ReadFileFrom(const std::string& path, uint64_t offset, std::vector<uint8_t>* bytes,
                  std::string* error) {
    if (path == "-") return ReadStream(STDIN_FILENO, offset, bytes, error);
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        *error = WithReason("cannot open", errno);
        return false;
    }
    struct stat info;
    if (fstat(file.get(), &info) != 0) {
        *error = WithReason("cannot read", errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        *error = "is a directory";
        return false;
    }
    if (!S_ISREG(info.st_mode)) return ReadStream(file.get(), offset, bytes, error);
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (offset > size) {
        *error = "offset " + std::to_string(offset) + " lies past the end of the file (" +
                 std::to_string(size) + " bytes)";
        return false;
    }
    if (size - offset > SIZE_MAX / 2) {
        *error = "too large to read";
        return false;
    }
    bytes->assign(static_cast<size_t>(size - offset), 0);
    bytes->shrink_to_fit();  // exactly the file's bytes: a read past them is a sanitizer report
    size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t got = pread(file.get(), bytes->data() + done, bytes->size() - done,
                                  static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = WithReason("cannot read", errno);
            return false;
        }
        if (got == 0) break;  // the file shrank while being read
        done += static_cast<size_t>(got);
    }
    bytes->resize(done);
    return true;
}

bool ExaminePicture(const std::vector<uint8_t>& stream, uint64_t fileOffset, PictureLayout* layout,
                    std::string* error) {
    const HeaderDiagnosis diagnosis = DiagnoseTitleHeader(stream.data(), stream.size());
    const std::string at = std::to_string(fileOffset + diagnosis.offset);
    switch (diagnosis.problem) {
        case HeaderOk:
            break;
        case HeaderTooShort:
            *error = stream.empty()
                         ? (fileOffset == 0 ? std::string("empty file") : "nothing at offset " + at)
                         : "not a title image (only " + std::to_string(stream.size()) +
                               (stream.size() == 1 ? " byte)" : " bytes)");
            return false;
        case HeaderWrongMagic:
            *error = "not a title image (wrong magic)";
            return false;
        case HeaderNoTerminator:
            // The magic is there: the file ends inside the comment.
            *error =
                "header cut short: the file ends before the end of the comment (no 0x1A "
                "in the " +
                std::to_string(stream.size() - kMagicLength) + " bytes after the magic)";
            return false;
        case HeaderFixedFieldsCut:
            *error = "header cut short (plane count and size need 9 bytes at offset " + at +
                     ", the file has " + std::to_string(stream.size() - diagnosis.offset) + ")";
            return false;
        case HeaderTooManyPlanes:
            *error = "plane count " + std::to_string(diagnosis.planeCount) + " at offset " + at +
                     " (at most 4)";
            return false;
    }

    TitleHeader& header = layout->header;
    ParseTitleHeader(stream.data(), stream.size(), &header);
    const size_t paletteEnd = header.pixelDataOffset;
    layout->paletteBytes =
        (paletteEnd <= stream.size() ? paletteEnd : stream.size()) - header.paletteOffset;
    layout->rows = MeasureRows(header, stream.data(), stream.size());
    layout->trailingBytes =
        IsCutShort(*layout) ? 0 : stream.size() - header.pixelDataOffset - layout->rows.rowBytes;
    std::memset(layout->colorTable, 0, sizeof layout->colorTable);
    ConvertPalette(stream.data(), stream.size(), header, layout->colorTable);
    return true;
}

bool IsCutShort(const PictureLayout& layout) {
    return PresentPaletteEntries(layout) < layout.header.paletteEntries ||
           layout.rows.completeRows < layout.header.height;
}

std::string CutShortWarning(const PictureLayout& layout) {
    const TitleHeader& header = layout.header;
    const uint8_t* zero = layout.colorTable;  // colour 0, where every missing pixel ends up
    const bool black = zero[0] == 0 && zero[1] == 0 && zero[2] == 0;
    char color[32];
    std::snprintf(color, sizeof color, "in colour 0 (#%02X%02X%02X)", zero[2], zero[1], zero[0]);
    const std::string left = black ? "black" : color;
    const std::string height = std::to_string(header.height);

    if (PresentPaletteEntries(layout) < header.paletteEntries) {
        const size_t whole = PresentPaletteEntries(layout);
        // An odd byte count: the next entry has its high byte, and its low byte reads as 0.
        const std::string half =
            layout.paletteBytes % 2 == 0
                ? std::string()
                : "; colour " + std::to_string(whole) + " built from half a word, its high byte";
        return "cut short in the palette (" + std::to_string(whole) + " of " +
               std::to_string(header.paletteEntries) + " colour words" + half +
               ") — missing colours black, picture left " + left;
    }
    const uint32_t rows = layout.rows.completeRows;
    if (rows >= header.height) return "";
    if (rows == 0) return "cut short in the first row of " + height + " — picture left " + left;
    return "cut short after row " + std::to_string(rows) + " of " + height + " — rest left " + left;
}

}  // namespace vurovi::vkt
