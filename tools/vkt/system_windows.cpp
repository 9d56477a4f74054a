// The system calls of system.h on Windows: paths through the wide-character API, so that a
// name in any language works whatever the system's code page; errors as errno values.
#include <windows.h>
// After windows.h:
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/vkt/picture.h"
#include "tools/vkt/system.h"

namespace vurovi::vkt {

namespace {

std::wstring Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            length);
    }
    return wide;
}

std::string Narrow(const wchar_t* wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
    text.resize(static_cast<size_t>(length - 1));
    return text;
}

// errno for the last Windows error, for messages in the same words as on Linux.
int ErrnoOfLastError() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
            return EINVAL;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

void FromStat(const struct _stat64& info, FileStatus* status) {
    status->mode = info.st_mode;
    status->size = static_cast<uint64_t>(info.st_size);
}

}  // namespace

bool IsRegularMode(unsigned mode) {
    return (mode & _S_IFMT) == _S_IFREG;
}

bool IsDirectoryMode(unsigned mode) {
    return (mode & _S_IFMT) == _S_IFDIR;
}

bool IsWritableMode(unsigned mode) {
    return (mode & _S_IWRITE) != 0;
}

std::string SpecialFileKind(unsigned mode) {
    switch (mode & _S_IFMT) {
        case _S_IFIFO:
            return "a pipe";
        case _S_IFCHR:
            return "a character device";
        case _S_IFREG:
        case _S_IFDIR:
            return "";
        default:
            return "not a regular file";
    }
}

int OpenForReading(const std::string& path, bool /*noWait: no pipes live among files*/) {
    const std::wstring wide = Widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;  // _wopen says only "Permission denied"
        return -1;
    }
    return _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

void CloseFile(int fd) {
    _close(fd);
}

bool StatusOf(int fd, FileStatus* status) {
    struct _stat64 info;
    if (_fstat64(fd, &info) != 0) return false;
    FromStat(info, status);
    return true;
}

bool StatusOfPath(const std::string& path, FileStatus* status) {
    struct _stat64 info;
    if (_wstat64(Widen(path).c_str(), &info) != 0) return false;
    FromStat(info, status);
    return true;
}

ssize_t ReadSome(int fd, void* buffer, size_t length) {
    const unsigned chunk = length < (1u << 30) ? static_cast<unsigned>(length) : 1u << 30;
    return _read(fd, buffer, chunk);
}

ssize_t ReadAt(int fd, void* buffer, size_t length, uint64_t offset) {
    if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
    return ReadSome(fd, buffer, length);
}

std::FILE* OpenForWriting(const std::string& path) {
    return _wfopen(Widen(path).c_str(), L"wb");
}

bool IsSeekableRegular(int fd) {
    struct _stat64 info;
    return _fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}

bool IsTerminal(int fd) {
    // _isatty is true for the NUL device too; a console answers GetConsoleMode.
    DWORD mode = 0;
    return GetConsoleMode(HandleOf(fd), &mode) != 0;
}

size_t TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) &&
        info.srWindow.Right > info.srWindow.Left) {
        return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
    }
    return 80;
}

size_t NameLimit(const std::string& /*folder*/) {
    // 255 UTF-16 units on NTFS and FAT; as UTF-8 bytes never more characters than that.
    return 255;
}

int CreateUniqueFile(std::string* pattern) {
    static std::atomic<uint32_t> counter{0};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const size_t at = pattern->size() - 6;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t seed = static_cast<uint64_t>(now.QuadPart) * 2654435761u +
                        GetCurrentProcessId() * 40503u + counter++;
        for (size_t i = 0; i < 6; ++i) {
            (*pattern)[at + i] = kLetters[seed % 36];
            seed /= 36;
        }
        // Shared for deletion: Ctrl-C removes it while it is open (RemoveNow).
        const HANDLE file = CreateFileW(Widen(*pattern).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            errno = ErrnoOfLastError();
            return -1;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
        if (fd < 0) {
            CloseHandle(file);
            DeleteFileW(Widen(*pattern).c_str());
            errno = EMFILE;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

bool SetFileMode(int /*fd*/, unsigned /*mode*/) {
    return true;  // read-only is an attribute of the name, set by PutInPlace
}

bool PutInPlace(const std::string& from, const std::string& to, unsigned mode) {
    const std::wstring source = Widen(from), target = Widen(to);
    // A read-only file is not replaced by MoveFileEx; the caller has decided it may be.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool readOnly =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly) SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const int reason = ErrnoOfLastError();
        if (readOnly) SetFileAttributesW(target.c_str(), attributes);
        errno = reason;
        return false;
    }
    if (!IsWritableMode(mode)) {
        const DWORD now = GetFileAttributesW(target.c_str());
        if (now != INVALID_FILE_ATTRIBUTES) {
            SetFileAttributesW(target.c_str(), now | FILE_ATTRIBUTE_READONLY);
        }
    }
    return true;
}

bool RemoveFile(const std::string& path) {
    if (DeleteFileW(Widen(path).c_str())) return true;
    errno = ErrnoOfLastError();
    return false;
}

void RemoveNow(const char* path) {
    static wchar_t wide[kMaxPath];  // only the stopping thread uses it
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, kMaxPath) > 0) DeleteFileW(wide);
}

void WriteErrorNow(const char* text, size_t length) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
}

unsigned NewFileMode() {
    return 0666;
}

namespace {

void (*onStop)() = nullptr;
UINT savedOutputCodePage = 0;

void RestoreConsole() {
    if (savedOutputCodePage != 0) SetConsoleOutputCP(savedOutputCodePage);
}

BOOL WINAPI OnConsoleEvent(DWORD /*event: Ctrl-C, Ctrl-Break, the console closed, ...*/) {
    onStop();
    RestoreConsole();
    // As the default handler would end it, without running the C library's exit code,
    // which could wait for a lock held by a worker thread.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

void InstallStopHandler(void (*stop)()) {
    onStop = stop;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

HeldStops::HeldStops() {
    // Nothing to hold: the handler runs in a thread of its own and waits for a file being
    // made (interrupt.cpp).
    saved[0] = 0;
}

HeldStops::~HeldStops() {}

std::vector<std::string> ProgramArguments(int /*argc*/, char** /*argv*/) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(Narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

void PrepareConsole() {
    // Pictures go through standard input and output byte for byte.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (IsTerminal(kStandardOutput) || IsTerminal(kStandardError)) {
        savedOutputCodePage = GetConsoleOutputCP();
        if (savedOutputCodePage == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) {
            savedOutputCodePage = 0;
        }
        std::atexit(RestoreConsole);
    }
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(error, &mode)) {
        SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

}  // namespace vurovi::vkt
