/*
 * Flushes both standard streams, then leaves through _exit, skipping atexit handlers.
 */
#include "base/end_process.hpp"

#include <unistd.h>

#include <cstdio>

namespace platform {

[[noreturn]] void end_process(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

}  // namespace platform
