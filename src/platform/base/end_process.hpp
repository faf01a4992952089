// How the program ends itself: every path that stops the process comes here, so that each
// leaves the same way. Any thread.
#pragma once

namespace platform {

// Flushes the standard streams and ends the process with `status`, without running static
// destructors (worker threads may still be inside a network call). A child after fork leaves
// with _exit(2) of its own instead: the parent's streams are not its to flush.
[[noreturn]] void end_process(int status);

}  // namespace platform
