// The few calls vkt makes to the operating system, in one place: system_posix.cpp has them
// for Linux, system_windows.cpp for Windows, where every path goes through the wide-character
// API. Paths are UTF-8 on both; results and errors are as POSIX gives them (descriptors,
// errno values, st_mode bits).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vurovi::vkt {

// Paths as std::filesystem takes and gives them, from and to UTF-8. A path made straight from
// a std::string is read in the system's code page on Windows, which loses most of the world's
// characters; these convert UTF-8 on every system.
inline std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::u8path(utf8);
}
inline std::string Utf8Of(const std::filesystem::path& path) {
    return path.u8string();
}

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// What stat tells of a file: its type and permission bits (st_mode) and its size.
struct FileStatus {
    unsigned mode = 0;
    uint64_t size = 0;
};

bool IsRegularMode(unsigned mode);
bool IsDirectoryMode(unsigned mode);
bool IsWritableMode(unsigned mode);  // anybody may write to it

// A file opened for reading; with `noWait`, a pipe that nobody writes to yet does not hold
// up the call. -1 with errno set on failure.
int OpenForReading(const std::string& path, bool noWait);
void CloseFile(int fd);
bool StatusOf(int fd, FileStatus* status);
// Follows symbolic links; false with errno set when the file is not there.
bool StatusOfPath(const std::string& path, FileStatus* status);

// Reads up to `length` bytes at the current position (ReadSome) or at `offset` (ReadAt);
// the count read, 0 at the end, -1 with errno set (EINTR: to be asked again).
ssize_t ReadSome(int fd, void* buffer, size_t length);
ssize_t ReadAt(int fd, void* buffer, size_t length, uint64_t offset);

// fopen(path, "wb").
std::FILE* OpenForWriting(const std::string& path);

// Whether `fd` is a regular file that can be written at any place (not opened to append).
bool IsSeekableRegular(int fd);

// Terminals: whether `fd` is one, and the width of the one standard error goes to (80 when
// unknown).
bool IsTerminal(int fd);
size_t TerminalColumns();

// The longest file name the folder takes (NAME_MAX when unknown).
size_t NameLimit(const std::string& folder);

// Makes a new file from `pattern`, its trailing XXXXXX replaced, as mkstemp does; the file
// can be removed by RemoveNow while open. -1 with errno set on failure.
int CreateUniqueFile(std::string* pattern);

// Gives the open file the permission bits `mode` (only those Windows has: read-only or not,
// set by PutInPlace there).
bool SetFileMode(int fd, unsigned mode);

// Renames `from` over `to`, replacing it; on Windows a read-only `to` too, and the file is
// then made read-only when `mode` lets nobody write.
bool PutInPlace(const std::string& from, const std::string& to, unsigned mode);

// Removes a file; RemoveNow may be called while stopping (no allocation, no locks).
bool RemoveFile(const std::string& path);
void RemoveNow(const char* path);

// Writes to standard error while stopping (no allocation, no locks).
void WriteErrorNow(const char* text, size_t length);

// The permission bits of a new file: 0666 less the user's umask.
unsigned NewFileMode();

// The longest path a temporary file's name is kept for (PATH_MAX, or its length on Windows).
constexpr size_t kMaxPath = 4096;

// Calls `stop` when the user stops the program (Ctrl-C, SIGTERM, SIGHUP; on Windows also the
// console closed), from a signal handler or the console's own thread, and then ends the
// program as that would have without the handler. Stops ignored by whoever started the
// program stay ignored.
void InstallStopHandler(void (*stop)());

// Holds stops off in this thread (around making a temporary file), and lets them in again.
struct HeldStops {
    HeldStops();
    ~HeldStops();
    HeldStops(const HeldStops&) = delete;
    HeldStops& operator=(const HeldStops&) = delete;
    alignas(16) unsigned char saved[256];
};

// The arguments after the program name: `argv` on POSIX; on Windows the wide command line
// as UTF-8, since `argv` there is in the system's code page and loses other characters.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Called first in main: on Windows a console shows the UTF-8 vkt writes (its code page is
// set back at the end), and answers to the terminal escapes of the progress bar.
void PrepareConsole();

}  // namespace vurovi::vkt
