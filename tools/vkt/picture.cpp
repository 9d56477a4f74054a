#include "tools/vkt/picture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codec/title_header.h"
#include "tools/vkt/system.h"

namespace vurovi::vkt {

namespace {

std::string WithReason(const char* what, int error) {
    return std::string(what) + " (" + std::strerror(error) + ")";
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) CloseFile(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) CloseFile(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

}  // namespace

namespace {

// A stream (standard input, a pipe, a device) to its end, the first `offset` bytes dropped;
// one that does not begin with `start` only as far as that shows.
bool ReadStream(int fd, uint64_t offset, const std::string& start, std::vector<uint8_t>* bytes,
                std::string* error) {
    bytes->clear();
    uint8_t buffer[65536];
    uint64_t seen = 0;
    for (;;) {
        const ssize_t got = ReadSome(fd, buffer, sizeof buffer);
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
        if (bytes->size() >= start.size() &&
            std::memcmp(bytes->data(), start.data(), start.size()) != 0) {
            break;
        }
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

namespace {

// Opens `path` and takes its status; refuses a folder. False with `*error` set otherwise.
bool OpenInput(const std::string& path, bool regularOnly, FileDescriptor* file, FileStatus* info,
               std::string* error) {
    file->reset(OpenForReading(path, regularOnly));
    if (file->get() < 0) {
        *error = WithReason("cannot open", errno);
        return false;
    }
    if (!StatusOf(file->get(), info)) {
        *error = WithReason("cannot read", errno);
        return false;
    }
    if (IsDirectoryMode(info->mode)) {
        *error = "is a directory";
        return false;
    }
    return true;
}

// Whether `offset` lies within a regular file of `size` bytes.
bool OffsetWithin(uint64_t offset, uint64_t size, std::string* error) {
    if (offset <= size) return true;
    *error = "offset " + std::to_string(offset) + " lies past the end of the file (" +
             std::to_string(size) + " bytes)";
    return false;
}

}  // namespace

bool ReadFileFrom(const std::string& path, uint64_t offset, const std::string& start,
                  std::vector<uint8_t>* bytes, std::string* error) {
    if (path == "-") return ReadStream(kStandardInput, offset, start, bytes, error);
    FileDescriptor file(-1);
    FileStatus info;
    if (!OpenInput(path, false, &file, &info, error)) return false;
    if (!IsRegularMode(info.mode)) return ReadStream(file.get(), offset, start, bytes, error);
    const uint64_t size = info.size;
    if (!OffsetWithin(offset, size, error)) return false;
    if (size - offset > SIZE_MAX / 2) {
        *error = "too large to read";
        return false;
    }
    bytes->assign(static_cast<size_t>(size - offset), 0);
    bytes->shrink_to_fit();  // exactly the file's bytes: a read past them is a sanitizer report
    size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t got =
            ReadAt(file.get(), bytes->data() + done, bytes->size() - done, offset + done);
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

uint64_t LargestImage(uint64_t pixelOffset, uint32_t width, uint32_t height, uint32_t planes) {
    // A block row is the longest: the mode byte, every op byte and a plane group per block.
    const uint64_t opBytes = width == 0 ? 1 : (uint64_t{width} - 1) / 32 + 1;
    const uint64_t groups = (uint64_t{width} + 7) / 8;
    const uint64_t row = 1 + opBytes + groups * planes;
    const uint64_t rows = row * height;  // below 2^36: no overflow
    return rows > UINT64_MAX - pixelOffset ? UINT64_MAX : pixelOffset + rows;
}

namespace {

// Where reading a title image may stop: the end of the header's largest image once the
// header is known, or at once when the bytes cannot begin one.
struct ReadLimit {
    bool stop = false;   // no more bytes can change the verdict
    bool known = false;  // `bytes` holds the most the image can take
    uint64_t bytes = 0;
    bool commentTooLong = false;
};

ReadLimit LimitOf(const std::vector<uint8_t>& stream, bool endless) {
    ReadLimit limit;
    const HeaderDiagnosis diagnosis = DiagnoseTitleHeader(stream.data(), stream.size());
    switch (diagnosis.problem) {
        case HeaderWrongMagic:
        case HeaderTooManyPlanes:
            limit.stop = true;
            break;
        case HeaderNoTerminator:
            // A pipe or device has no end to find; a comment is a line or two of text.
            if (endless && stream.size() - kMagicLength >= kMaxStreamComment) {
                limit.stop = true;
                limit.commentTooLong = true;
            }
            break;
        case HeaderOk: {
            TitleHeader header;
            ParseTitleHeader(stream.data(), stream.size(), &header);
            limit.known = true;
            limit.bytes = LargestImage(header.pixelDataOffset, header.width, header.height,
                                       header.planeCount);
            break;
        }
        case HeaderTooShort:
        case HeaderFixedFieldsCut:
            break;
    }
    return limit;
}

// One input read from the front: a regular file by position, anything else as it comes.
struct Source {
    int fd;
    bool regular;
    uint64_t offset;  // where the image starts
};

// Reads up to `want` more bytes onto `stream`; 0 at the end of the input, -1 on an error.
ssize_t ReadMore(const Source& source, std::vector<uint8_t>* stream, size_t want) {
    const size_t had = stream->size();
    stream->resize(had + want);
    ssize_t got;
    do {
        got = source.regular ? ReadAt(source.fd, stream->data() + had, want, source.offset + had)
                             : ReadSome(source.fd, stream->data() + had, want);
    } while (got < 0 && errno == EINTR);
    stream->resize(had + (got > 0 ? static_cast<size_t>(got) : 0));
    return got;
}

// Drops the first `offset` bytes of a stream.
bool SkipStream(int fd, uint64_t offset, std::string* error) {
    uint8_t buffer[65536];
    uint64_t seen = 0;
    while (seen < offset) {
        const uint64_t left = offset - seen;
        const ssize_t got =
            ReadSome(fd, buffer, left < sizeof buffer ? static_cast<size_t>(left) : sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = WithReason("cannot read", errno);
            return false;
        }
        if (got == 0) {
            *error = "offset " + std::to_string(offset) + " lies past the end of the input (" +
                     std::to_string(seen) + " bytes)";
            return false;
        }
        seen += static_cast<uint64_t>(got);
    }
    return true;
}

// Reads the header a little at a time, then the image up to the limit it sets. `length`
// is what is there to read (UINT64_MAX: unknown).
bool ReadImage(const Source& source, uint64_t length, TitleBytes* bytes, std::string* error) {
    std::vector<uint8_t>& stream = bytes->stream;
    stream.clear();
    const bool endless = !source.regular;
    ReadLimit limit;
    uint64_t want = 4096;  // the first read: header and palette of nearly every image
    for (;;) {
        uint64_t target = limit.known ? limit.bytes : stream.size() + want;
        if (target > length) target = length;
        if (target > SIZE_MAX / 2) {
            *error = "too large to read";
            return false;
        }
        bool ended = false;
        while (stream.size() < target && !ended) {
            const uint64_t left = target - stream.size();
            const ssize_t got =
                ReadMore(source, &stream, static_cast<size_t>(left < (1u << 20) ? left : 1u << 20));
            if (got < 0) {
                *error = WithReason("cannot read", errno);
                return false;
            }
            ended = got == 0;
        }
        if (ended || limit.known || stream.size() >= length) break;
        limit = LimitOf(stream, endless);
        if (limit.commentTooLong) {
            *error = "not a title image (no 0x1A ends the comment in the first " +
                     std::to_string(kMaxStreamComment) + " bytes after the magic)";
            return false;
        }
        if (limit.stop || (limit.known && stream.size() >= limit.bytes)) break;
        want = stream.size();  // doubling: the header is looked through a few times at most
    }
    if (limit.known && stream.size() > limit.bytes) stream.resize(static_cast<size_t>(limit.bytes));
    stream.shrink_to_fit();  // exactly the bytes held: a read past them is a sanitizer report
    bytes->inputLength = source.regular ? length : stream.size();
    return true;
}

}  // namespace

bool ReadTitleImage(const std::string& path, uint64_t offset, bool regularOnly, TitleBytes* bytes,
                    std::string* error) {
    if (path == "-") {
        return SkipStream(kStandardInput, offset, error) &&
               ReadImage({kStandardInput, false, 0}, UINT64_MAX, bytes, error);
    }
    // Without waiting: a pipe found in a folder must not hang the run before it is refused.
    FileDescriptor file(-1);
    FileStatus info;
    if (!OpenInput(path, regularOnly, &file, &info, error)) return false;
    if (!IsRegularMode(info.mode)) {
        if (regularOnly) {
            *error = "not read: " + SpecialFileKind(info.mode) + ", not a regular file";
            return false;
        }
        return SkipStream(file.get(), offset, error) &&
               ReadImage({file.get(), false, 0}, UINT64_MAX, bytes, error);
    }
    const uint64_t size = info.size;
    if (!OffsetWithin(offset, size, error)) return false;
    return ReadImage({file.get(), true, offset}, size - offset, bytes, error);
}

namespace {

// Why the header is refused and where, in words. The library says what is wrong; the
// codec's diagnosis says where, which the library does not tell.
std::string HeaderError(const std::vector<uint8_t>& stream, uint64_t fileOffset) {
    const HeaderDiagnosis diagnosis = DiagnoseTitleHeader(stream.data(), stream.size());
    const std::string at = std::to_string(fileOffset + diagnosis.offset);
    switch (diagnosis.problem) {
        case HeaderTooShort:
            if (stream.empty()) {
                return fileOffset == 0 ? std::string("empty file") : "nothing at offset " + at;
            }
            return "not a title image (only " + std::to_string(stream.size()) +
                   (stream.size() == 1 ? " byte)" : " bytes)");
        case HeaderWrongMagic:
            return "not a title image (wrong magic)";
        case HeaderNoTerminator:
            // The magic is there: the file ends inside the comment.
            return "header cut short: the file ends before the end of the comment (no 0x1A in "
                   "the " +
                   std::to_string(stream.size() - kMagicLength) + " bytes after the magic)";
        case HeaderFixedFieldsCut:
            return "header cut short (plane count and size need 9 bytes at offset " + at +
                   ", the file has " + std::to_string(stream.size() - diagnosis.offset) + ")";
        case HeaderTooManyPlanes:
            return "plane count " + std::to_string(diagnosis.planeCount) + " at offset " + at +
                   " (at most 4)";
        case HeaderOk:
            break;
    }
    return "not a title image";
}

}  // namespace

bool ExaminePicture(const TitleBytes& bytes, uint64_t fileOffset, PictureLayout* layout,
                    std::string* error) {
    const std::vector<uint8_t>& stream = bytes.stream;
    vurovi_info& info = layout->info;
    // vurovi_get_info wants a pointer even for no bytes.
    static const uint8_t kNothing = 0;
    if (vurovi_get_info(stream.empty() ? &kNothing : stream.data(), stream.size(), &info) !=
        VUROVI_OK) {
        *error = HeaderError(stream, fileOffset);
        return false;
    }
    const size_t paletteEnd = info.pixel_offset;
    layout->paletteBytes =
        (paletteEnd <= stream.size() ? paletteEnd : stream.size()) - info.palette_offset;
    layout->rowBytes =
        info.image_length > info.pixel_offset ? info.image_length - info.pixel_offset : 0;
    layout->trailingBytes = IsCutShort(*layout) ? 0 : bytes.inputLength - info.image_length;
    std::memset(layout->colorTable, 0, sizeof layout->colorTable);
    for (size_t i = 0; i < info.palette_length; ++i) {
        layout->colorTable[4 * i] = info.palette_rgb[i][2];
        layout->colorTable[4 * i + 1] = info.palette_rgb[i][1];
        layout->colorTable[4 * i + 2] = info.palette_rgb[i][0];
    }
    return true;
}

bool IsCutShort(const PictureLayout& layout) {
    return layout.info.truncated != 0;
}

std::string CutShortWarning(const PictureLayout& layout) {
    const vurovi_info& info = layout.info;
    const uint8_t* zero = layout.colorTable;  // colour 0, where every missing pixel ends up
    const bool black = zero[0] == 0 && zero[1] == 0 && zero[2] == 0;
    char color[32];
    std::snprintf(color, sizeof color, "in colour 0 (#%02X%02X%02X)", zero[2], zero[1], zero[0]);
    const std::string left = black ? "black" : color;
    const std::string height = std::to_string(info.height);

    if (PresentPaletteEntries(layout) < info.palette_length) {
        const size_t whole = PresentPaletteEntries(layout);
        // An odd byte count: the next entry has its high byte, and its low byte reads as 0.
        const std::string half =
            layout.paletteBytes % 2 == 0
                ? std::string()
                : "; colour " + std::to_string(whole) + " built from half a word, its high byte";
        return "cut short in the palette (" + std::to_string(whole) + " of " +
               std::to_string(info.palette_length) + " colour words" + half +
               ") — missing colours black, picture left " + left;
    }
    const uint32_t rows = info.complete_rows;
    if (rows >= info.height) return "";
    if (rows == 0) return "cut short in the first row of " + height + " — picture left " + left;
    return "cut short after row " + std::to_string(rows) + " of " + height + " — rest left " + left;
}

}  // namespace vurovi::vkt
