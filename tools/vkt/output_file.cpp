/*
 * Writes an output path by one of three routes chosen in Open: "-" goes to standard output, an
 * existing path that is neither regular nor a folder is opened and written directly, and anything
 * else goes to a temporary file beside the link-resolved target. Commit flushes, sets the mode on
 * the temporary file and puts it over the target. temporary_ stays set until that succeeds, so the
 * destructor removes whatever was left unfinished.
 */
#include "tools/vkt/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/vkt/command.h"
#include "tools/vkt/interrupt.h"
#include "tools/vkt/system.h"

namespace vurovi::vkt {

namespace {

// The file a chain of symbolic links ends at, existing or not.
std::string ResolveLinks(const std::string& path) {
    std::filesystem::path file = PathOf(path);
    std::error_code failed;
    // The 40-hop cap ends a loop of links, and an error ends the walk at the last path reached.
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(file, failed); ++hops) {
        const std::filesystem::path link = std::filesystem::read_symlink(file, failed);
        if (failed) break;
        // A relative link counts from the link's own folder, e.g. "out/a.png" linking to "b.png"
        // gives "out/b.png".
        file = link.is_absolute() ? link : file.parent_path() / link;
    }
    return Utf8Of(file);
}

// Makes a temporary file from `pattern` and registers it for removal on Ctrl-C, with the
// signals held off in between so that none can leave it behind.
int MakeTemporary(std::string* pattern, int* slot) {
    const HeldStops held;
    return CreateTemporary(pattern, slot);
}

bool IsFolderSeparator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

}  // namespace

std::string TemporaryPattern(const std::string& target) {
    static const char kSuffix[] = ".XXXXXX";
    const size_t suffixLength = sizeof kSuffix - 1;
    size_t nameStart = target.size();
    while (nameStart > 0 && !IsFolderSeparator(target[nameStart - 1])) --nameStart;
    const std::string folder = nameStart == 0 ? "." : target.substr(0, nameStart);
    const size_t nameMax = NameLimit(folder);
    // A name near the limit is cut short: mkstemp's six letters keep it unique. The cut
    // falls before a UTF-8 character, never inside one.
    std::string name = target.substr(nameStart);
    // With nameMax 255 the name keeps 248 bytes, then steps back over continuation bytes
    // (10xxxxxx) to a character start.
    if (name.size() + suffixLength > nameMax && nameMax > suffixLength) {
        size_t length = nameMax - suffixLength;
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
        name.resize(length);
    }
    return target.substr(0, nameStart) + name + kSuffix;
}

OutputFile::~OutputFile() {
    // A failed write to standard output is told by the caller, naming its file.
    if (file_ == stdout && std::ferror(stdout)) NoteStandardOutputError(0, true);
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    // After a successful Commit temporary_ is empty and the slot is -1, so nothing is removed or
    // released twice.
    if (!temporary_.empty()) RemoveFile(temporary_);
    ReleaseTemporary(temporarySlot_);
}

std::FILE* OutputFile::Open(std::string* error) {
    if (path_ == "-") return file_ = stdout;
    FileStatus info;
    if (StatusOfPath(path_, &info) && !IsRegularMode(info.mode)) {
        // errno is set first so that a folder is reported as one.
        errno = EISDIR;
        if (IsDirectoryMode(info.mode) || (file_ = OpenForWriting(path_)) == nullptr) {
            return Failed(error);
        }
        return file_;
    }
    target_ = ResolveLinks(path_);
    FileStatus existing;
    if (StatusOfPath(target_, &existing) && IsRegularMode(existing.mode)) {
        if (!IsWritableMode(existing.mode) && !replaceReadOnly_) {
            *error = "not replaced: " + ShownName(path_) + " is read-only (--force replaces it)";
            return nullptr;
        }
        // Only the permission bits are kept; a new file takes the constructor's mode.
        mode_ = existing.mode & 07777;
    }
    std::string name = TemporaryPattern(target_);
    const int fd = MakeTemporary(&name, &temporarySlot_);
    if (fd < 0) return Failed(error);
    temporary_ = name;
    if ((file_ = fdopen(fd, "wb")) == nullptr) {
        // CloseFile may change errno, so fdopen's reason is saved for the message.
        const int reason = errno;
        CloseFile(fd);
        errno = reason;
        return Failed(error);
    }
    return file_;
}

bool OutputFile::Commit(std::string* error) {
    if (file_ == stdout) {
        if (std::fflush(stdout) == 0) return true;
        *error = std::string("cannot write to standard output (") + std::strerror(errno) + ")";
        return false;
    }
    bool done =
        std::fflush(file_) == 0 && (temporary_.empty() || SetFileMode(fileno(file_), mode_));
    int reason = errno;
    // An fclose failure is reported only when nothing failed before it, keeping the first reason.
    if (std::fclose(file_) != 0 && done) {
        done = false;
        reason = errno;
    }
    // Cleared so the destructor does not close the stream again.
    file_ = nullptr;
    if (done && !temporary_.empty()) {
        done = PutInPlace(temporary_, target_, mode_);
        reason = errno;
        if (done) {
            // The file now stands at the target, so Ctrl-C must no longer remove anything at the
            // temporary name.
            ReleaseTemporary(temporarySlot_);
            temporarySlot_ = -1;
        }
    }
    // temporary_ is still set here, so the destructor removes the unfinished file.
    if (!done) {
        errno = reason;
        Failed(error);
        return false;
    }
    temporary_.clear();
    return true;
}

std::FILE* OutputFile::Failed(std::string* error) const {
    *error = "cannot write " + ShownName(path_) + " (" + std::strerror(errno) + ")";
    return nullptr;
}

}  // namespace vurovi::vkt
