#include "tools/vkt/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/vkt/command.h"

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

}  // namespace

OutputFile::~OutputFile() {
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    if (!temporary_.empty()) unlink(temporary_.c_str());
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
    std::string name = target_ + ".XXXXXX";
    const int fd = mkstemp(name.data());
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
