#include "run_shell.hpp"

// The executable's entry point: everything happens in the shell's start routine.
[[noreturn]] static void program_entry(int argc, char** argv) {
    shell::run_shell(argc, argv);
}

int main(int argc, char** argv) {
    program_entry(argc, argv);
}
