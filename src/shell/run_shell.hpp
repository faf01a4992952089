// The shell's start routine: from the program's entry to the running event loop.
#pragma once

namespace shell {

// Must run on the process's main thread. Never returns.
[[noreturn]] void run_shell(int argc, char** argv);

}  // namespace shell
