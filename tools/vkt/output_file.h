// Writing an output file so that a failure never leaves a half-written one behind.
#pragma once

#include <cstdio>
#include <string>

namespace vurovi::vkt {

// A regular file is written through a temporary file next to it, renamed over it only once
// complete, so a failed write never leaves a half-written picture behind; a symbolic link is
// followed first, so the link stays. Anything else that exists (a device, a pipe) is written
// directly, like standard output for "-". Until Commit succeeds, the destructor removes the
// temporary file, and so does Ctrl-C (interrupt.h). A file that is replaced keeps its
// permissions; one that nobody may write to is replaced only when `replaceReadOnly`.
class OutputFile {
  public:
    OutputFile(const std::string& path, unsigned mode, bool replaceReadOnly = false)
        : path_(path), mode_(mode), replaceReadOnly_(replaceReadOnly) {}
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The stream to write to, or null with a message such as "cannot write x.png (...)".
    std::FILE* Open(std::string* error);

    // Flushes and closes the stream and puts the file in place; false with a message.
    bool Commit(std::string* error);

  private:
    std::FILE* Failed(std::string* error) const;

    std::string path_;
    std::string target_;  // path_ with symbolic links resolved
    unsigned mode_;
    bool replaceReadOnly_;
    std::FILE* file_ = nullptr;
    std::string temporary_;
    int temporarySlot_ = -1;
};

// The mkstemp pattern of the temporary file for `target`: its name and ".XXXXXX", the name
// cut short, at a character's start, when it would pass the folder's name limit (NAME_MAX).
std::string TemporaryPattern(const std::string& target);

}  // namespace vurovi::vkt
