#pragma once

namespace padloom {

/// Turns SIGINT, SIGTERM and SIGHUP into a readable descriptor, so the main loop can leave
/// pad mode and quit in order (the touch log flushed, the touchpad and pointer given back).
/// The handler only writes the signal number to a pipe. A second signal before the first was
/// taken ends the process at once with the default action; the kernel then drops the
/// touchpad grab with the process's descriptors.
namespace ShutdownSignals {

/// Installs the handlers (once per process); false when the pipe or a handler failed.
bool install();
/// The read end to watch; -1 before install().
int fd();
/// The signal waiting to be handled, consumed; 0 when none.
int take();

} // namespace ShutdownSignals

} // namespace padloom
