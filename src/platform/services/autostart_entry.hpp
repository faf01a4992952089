// The login entry: a desktop entry "<name>.desktop" in $HOME/.config/autostart (that folder
// does not follow $XDG_CONFIG_HOME) which starts the program with its launch arguments.
// Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace platform {

// One argument of an Exec line as the Desktop Entry rules read it back: quoted when it holds
// a reserved character, with "%" doubled, then escaped as a string value.
std::string quote_exec_argument(std::string_view argument);

struct AutostartEntry {
    std::string app_name;  // names the file and the entry
    std::string program;   // the path started at login
    std::vector<std::string> args;

    std::string file_name() const { return app_name + ".desktop"; }
    // The eight lines, no line feed after the last.
    std::string content() const;
};

// The entry's place, from the home folder; "Failed to find home directory" without one.
Result<std::filesystem::path> autostart_entry_path(const std::string& file_name);

// Start at login, as the shell and the tray switch it.
class Autostart {
public:
    // `program` is the path to start, or the reason none was found; only enable needs it.
    Autostart(std::string app_name, Result<std::string> program, std::vector<std::string> args);

    // Writes the entry (again, when it exists), creating the folder when missing.
    Result<void> enable() const;
    // Removes the entry; succeeds when there is none.
    Result<void> disable() const;
    // Whether the entry file exists; its content is not read.
    Result<bool> is_enabled() const;

private:
    std::string m_app_name;
    Result<std::string> m_program;
    std::vector<std::string> m_args;
};

}  // namespace platform
