// A program that stands in for a freshly installed or started one: it records how it was
// started and exits 0. The record goes to the file named by $LAUNCH_RECORD, written beside it
// and renamed into place so that a reader never sees half of it:
//   exe <the path this program runs from>
//   arg <each argument after the program name>
//   fd <each open descriptor, its own directory handle excepted>
//   sigign <the mask of ignored signals, as the kernel shows it>
//   sigblk <the mask of blocked signals>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    const char* record = std::getenv("LAUNCH_RECORD");
    if (!record || !*record)
        return 2;
    // The descriptors are listed before this program opens anything of its own.
    std::string fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return 3;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
            continue;
        fds += std::string("fd ") + entry->d_name + "\n";
    }
    ::closedir(dir);

    char exe[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string text =
        "exe " + std::string(exe, length > 0 ? static_cast<size_t>(length) : 0) + "\n";
    for (int i = 1; i < argc; ++i)
        text += std::string("arg ") + argv[i] + "\n";
    text += fds;
    // Read after the descriptor listing: the status file is one more open descriptor.
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "SigIgn:\t", 8) == 0)
                text += std::string("sigign ") + std::strtok(line + 8, "\n") + "\n";
            else if (std::strncmp(line, "SigBlk:\t", 8) == 0)
                text += std::string("sigblk ") + std::strtok(line + 8, "\n") + "\n";
        }
        std::fclose(status);
    }

    const std::string temporary = std::string(record) + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "we");
    if (!out)
        return 4;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written)
        return 5;
    return std::rename(temporary.c_str(), record) == 0 ? 0 : 6;
}
