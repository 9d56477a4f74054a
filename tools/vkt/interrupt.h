// Ctrl-C and SIGTERM: the temporary files being written are removed, a progress line is
// cleared, and the program then ends by the same signal, so its caller sees why (a shell
// reports exit status 130 for SIGINT, 143 for SIGTERM). On Windows: Ctrl-C, Ctrl-Break and
// the console closed, the program then ending with STATUS_CONTROL_C_EXIT as it would without
// a handler (system_windows.cpp).
#pragma once

#include <string>

namespace vurovi::vkt {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (the console's events on Windows).
// Called once, before any thread.
void InstallInterruptHandlers();

// Makes a temporary file from the mkstemp pattern `pattern` (its XXXXXX replaced) to be
// removed if the program is stopped; returns its descriptor and slot, or -1 with errno set
// (EINTR when the program is being stopped; EMFILE when all slots are taken, more files
// at once than threads can write, never in practice). The caller holds SIGINT, SIGTERM and SIGHUP
// off in its thread meanwhile.
int CreateTemporary(std::string* pattern, int* slot);

// The file is gone or in place: no longer to be removed.
void ReleaseTemporary(int slot);

// Whether a progress line is on the terminal, to be cleared when stopped.
void SetProgressLineShown(bool shown);

}  // namespace vurovi::vkt
