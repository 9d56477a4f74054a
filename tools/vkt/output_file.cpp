#include "tools/vkt/output_file.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>

#include "tools/vkt/command.h"
#include "tools/vkt/interrupt.h"

namespace vurovi::vkt {

namespace {

// The file a chain of symbolic links ends at, existing or not.
std::string ResolveLinks(const std::string& path) {
    std::filesystem::path file = path;
    std::error_code failed;
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(file, failed); ++hops) {
        const std::filesystem::path link = std::filesystem::read_symlink(file, failed);
        if (failed) break;
        file = link.is_absolute() ? link : file.parent_path() / link;
    }
    return file.string();
}

// Makes a temporary file from `pattern` and registers it for removal on Ctrl-C, with the
// signals held off in between so that none can leave it behind.
int MakeTemporary(std::string* pattern, int* slot) {
    sigset_t stopping, previous;
    sigemptyset(&stopping);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, signalNumber);
    pthread_sigmask(SIG_BLOCK, &stopping, &previous);
    const int fd = CreateTemporary(pattern, slot);
    const int reason = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = reason;
    return fd;
}

}  // namespace

std::string TemporaryPattern(const std::string& target) {
    static const char kSuffix[] = ".XXXXXX";
    const size_t suffixLength = sizeof kSuffix - 1;
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    const size_t nameMax = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
    // A name near the limit is cut short: mkstemp's six letters keep it unique.
    std::string name = target.substr(nameStart);
    if (name.size() + suffixLength > nameMax && nameMax > suffixLength) {
        name.resize(nameMax - suffixLength);
    }
    return target.substr(0, nameStart) + name + kSuffix;
}

OutputFile::~OutputFile() {
    // A failed write to standard output is told by the caller, naming its file.
    if (file_ == stdout && std::ferror(stdout)) NoteStandardOutputError(0, true);
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    if (!temporary_.empty()) unlink(temporary_.c_str());
    ReleaseTemporary(temporarySlot_);
}

std::FILE* OutputFile::Open(std::string* error) {
    if (path_ == "-") return file_ = stdout;
    struct stat info;
    if (stat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        errno = EISDIR;
        if (S_ISDIR(info.st_mode) || (file_ = std::fopen(path_.c_str(), "wb")) == nullptr) {
            return Failed(error);
        }
        return file_;
    }
    target_ = ResolveLinks(path_);
    struct stat existing;
    if (stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        if ((existing.st_mode & 0222) == 0 && !replaceReadOnly_) {
            *error = "not replaced: " + ShownName(path_) + " is read-only (--force replaces it)";
            return nullptr;
        }
        mode_ = existing.st_mode & 07777;
    }
    std::string name = TemporaryPattern(target_);
    const int fd = MakeTemporary(&name, &temporarySlot_);
    if (fd < 0) return Failed(error);
    temporary_ = name;
    if ((file_ = fdopen(fd, "wb")) == nullptr) {
        const int reason = errno;
        close(fd);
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
        std::fflush(file_) == 0 && (temporary_.empty() || fchmod(fileno(file_), mode_) == 0);
    int reason = errno;
    if (std::fclose(file_) != 0 && done) {
        done = false;
        reason = errno;
    }
    file_ = nullptr;
    if (done && !temporary_.empty()) {
        done = rename(temporary_.c_str(), target_.c_str()) == 0;
        reason = errno;
        if (done) {
            ReleaseTemporary(temporarySlot_);
            temporarySlot_ = -1;
        }
    }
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

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace vurovi::vkt
