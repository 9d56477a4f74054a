// The system calls of system.h on Linux and other POSIX systems.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "tools/vkt/picture.h"
#include "tools/vkt/system.h"

namespace vurovi::vkt {

static_assert(kMaxPath == PATH_MAX, "temporary names are kept as long as a path can be");

bool IsRegularMode(unsigned mode) {
    return S_ISREG(mode);
}

bool IsDirectoryMode(unsigned mode) {
    return S_ISDIR(mode);
}

bool IsWritableMode(unsigned mode) {
    // Any of the owner, group or other write bits counts: 0644 gives true, 0444 false.
    return (mode & 0222) != 0;
}

// Names what a file is when it is neither a regular file nor a folder; those two give "", so an
// empty answer means the file is usable as it is.
std::string SpecialFileKind(unsigned mode) {
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISREG(mode) || S_ISDIR(mode)) return "";
    return "not a regular file";
}

int OpenForReading(const std::string& path, bool noWait) {
    // O_CLOEXEC keeps the descriptor out of any child process; O_NONBLOCK makes opening a named
    // pipe with no writer return at once instead of waiting.
    return open(path.c_str(), O_RDONLY | O_CLOEXEC | (noWait ? O_NONBLOCK : 0));
}

void CloseFile(int fd) {
    close(fd);
}

namespace {

void FromStat(const struct stat& info, FileStatus* status) {
    status->mode = info.st_mode;
    status->size = static_cast<uint64_t>(info.st_size);
}

}  // namespace

bool StatusOf(int fd, FileStatus* status) {
    struct stat info;
    if (fstat(fd, &info) != 0) return false;
    FromStat(info, status);
    return true;
}

bool StatusOfPath(const std::string& path, FileStatus* status) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    FromStat(info, status);
    return true;
}

ssize_t ReadSome(int fd, void* buffer, size_t length) {
    return read(fd, buffer, length);
}

ssize_t ReadAt(int fd, void* buffer, size_t length, uint64_t offset) {
    // pread reads at `offset` without moving the descriptor's position, so ReadSome's place is
    // left as it was.
    return pread(fd, buffer, length, static_cast<off_t>(offset));
}

std::FILE* OpenForWriting(const std::string& path) {
    return std::fopen(path.c_str(), "wb");
}

bool IsSeekableRegular(int fd) {
    struct stat info;
    const int flags = fcntl(fd, F_GETFL);
    // A failed fcntl gives -1, refused by `flags >= 0`; an O_APPEND file is refused because each
    // of its writes goes to the end whatever position was set.
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 && !(flags & O_APPEND);
}

bool IsTerminal(int fd) {
    return isatty(fd) == 1;
}

size_t TerminalColumns() {
    struct winsize size;
    // A width of 0 counts as unknown and gives 80, like a failed ioctl.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

size_t NameLimit(const std::string& folder) {
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    // pathconf returns -1 when there is no limit or the call fails; both fall back to NAME_MAX.
    return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

int CreateUniqueFile(std::string* pattern) {
    // mkstemp rewrites the trailing XXXXXX in the string's own buffer, so afterwards *pattern
    // holds the name actually created.
    return mkstemp(pattern->data());
}

bool SetFileMode(int fd, unsigned mode) {
    return fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

bool PutInPlace(const std::string& from, const std::string& to, unsigned /*mode*/) {
    return rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

void RemoveNow(const char* path) {
    unlink(path);
}

void WriteErrorNow(const char* text, size_t length) {
    // The count is kept only to quiet the unused-result warning: a failed write to standard error
    // while stopping has nowhere to be reported.
    ssize_t ignored = write(STDERR_FILENO, text, length);
    (void)ignored;
}

unsigned NewFileMode() {
    // The umask can only be read by setting it, so it is set to 0 and put straight back; a umask
    // of 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

namespace {

void (*onStop)() = nullptr;

void OnSignal(int signalNumber) {
    onStop();
    // End by the signal itself, as if it had not been caught.
    signal(signalNumber, SIG_DFL);
    // With the default action back, the raised signal ends the process once the handler returns,
    // so the parent sees death by that signal, not an exit code.
    raise(signalNumber);
}

void StopSignals(sigset_t* set) {
    sigemptyset(set);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(set, signalNumber);
}

}  // namespace

void InstallStopHandler(void (*stop)()) {
    onStop = stop;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    // All three stop signals are held while the handler runs, so a second Ctrl-C or SIGTERM cannot
    // start onStop again midway.
    StopSignals(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous;
        // A signal ignored by whoever started the program stays ignored (nohup, background).
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signalNumber, &action, nullptr);
    }
}

static_assert(sizeof(sigset_t) <= sizeof HeldStops::saved, "room for the signal mask");

HeldStops::HeldStops() {
    sigset_t stopping;
    StopSignals(&stopping);
    pthread_sigmask(SIG_BLOCK, &stopping, reinterpret_cast<sigset_t*>(saved));
}

HeldStops::~HeldStops() {
    // errno is kept across the mask change, so a failure the caller is about to report is not
    // overwritten on leaving the scope.
    const int reason = errno;
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved), nullptr);
    errno = reason;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

// A POSIX terminal takes UTF-8 and the escapes as it is, so there is nothing to prepare.
void PrepareConsole() {}

}  // namespace vurovi::vkt
