/*
 * Reads back the line-based record that the recorder program writes, one field per prefixed line,
 * and returns the recorder's own path as fixed at build time through LAUNCH_RECORDER.
 */
#include "support/launch_record.hpp"

#include <algorithm>
#include <fstream>

namespace testsupport {

std::filesystem::path launch_recorder_program() {
    return LAUNCH_RECORDER;
}

std::optional<LaunchRecord> read_launch_record(const std::filesystem::path& path) {
    // The recorder renames a finished record into place, so an existing file is whole.
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    LaunchRecord record;
    // Lines with an unknown prefix are skipped; a repeated exe, sigign or sigblk line keeps the
    // last one, while arg and fd lines accumulate in file order.
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("exe "))
            record.exe = line.substr(4);
        else if (line.starts_with("arg "))
            record.args.push_back(line.substr(4));
        else if (line.starts_with("sigign "))
            record.ignored_signals = line.substr(7);
        else if (line.starts_with("sigblk "))
            record.blocked_signals = line.substr(7);
        else if (line.starts_with("fd "))
            record.descriptors.push_back(std::stoi(line.substr(3)));
    }
    // Sorted because the recorder lists descriptors in directory order, so 10, 3, 4 becomes 3, 4,
    // 10.
    std::ranges::sort(record.descriptors);
    return record;
}

}  // namespace testsupport
