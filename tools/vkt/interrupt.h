// Ctrl-C and SIGTERM: the temporary files being written are removed, a progress line is
// cleared, and the program then ends by the same signal, so its caller sees why (a shell
// reports exit status 130 for SIGINT, 143 for SIGTERM).
#pragma once

namespace vurovi::vkt {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP. Called once, before any thread.
void InstallInterruptHandlers();

// A temporary file to remove if the program is stopped; returns its slot, or -1 when all
// slots are taken (more files at once than threads can write: never in practice). When
// the program is being stopped already, the file is removed at once.
int RegisterTemporary(const char* path);

// The file is gone or in place: no longer to be removed.
void ReleaseTemporary(int slot);

// Whether a progress line is on the terminal, to be cleared when stopped.
void SetProgressLineShown(bool shown);

}  // namespace vurovi::vkt
