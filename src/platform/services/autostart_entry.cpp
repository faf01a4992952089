/*
 * Builds and manages the desktop entry that starts the program at login. Each Exec argument is
 * quoted for the Desktop Entry rules and then string-escaped, and content assembles the entry's
 * text. Autostart's operations find the file under the home folder: enable writes it atomically,
 * disable removes it, and is_enabled only checks that it exists.
 */
#include "services/autostart_entry.hpp"

#include <sys/stat.h>

#include <system_error>

#include "base/folders.hpp"
#include "base/xdg.hpp"
#include "services/atomic_file.hpp"

namespace platform {
namespace {

// The characters that the Desktop Entry rules reserve in an Exec argument.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// Escapes backslash, line feed, tab and carriage return so that the value stays on one line; every
// other byte passes through unchanged.
std::string escape_string_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

// Example: `a b%` holds a blank, so it becomes `"a b%%"`. `C:\x` holds a backslash, so inside
// quotes it becomes `"C:\\x"`, and the string pass doubles each backslash again, giving four. An
// empty argument becomes `""`.
std::string quote_exec_argument(std::string_view argument) {
    bool needs_quotes =
        argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
    std::string quoted;
    if (needs_quotes)
        quoted += '"';
    for (char c : argument) {
        if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted += '\\';
        // "%" starts a field code; doubled it stands for itself.
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    if (needs_quotes)
        quoted += '"';
    // The string-value escapes are undone before the quoting is read, hence the second pass.
    return escape_string_value(quoted);
}

std::string AutostartEntry::content() const {
    std::string exec = quote_exec_argument(program);
    // The arguments are joined after one blank, as the entry always has at least `--hidden`.
    exec += ' ';
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            exec += ' ';
        exec += quote_exec_argument(args[i]);
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=" +
           app_name +
           "\n"
           "Comment=" +
           app_name +
           " startup script\n"
           "Exec=" +
           exec +
           "\n"
           "StartupNotify=false\n"
           "Terminal=false";
}

Result<std::filesystem::path> autostart_entry_path(const std::string& file_name) {
    auto home = home_dir();
    if (!home)
        return fail("Failed to find home directory");
    return *home / ".config" / "autostart" / file_name;
}

Autostart::Autostart(std::string app_name, Result<std::string> program,
                     std::vector<std::string> args)
    : m_app_name(std::move(app_name)), m_program(std::move(program)), m_args(std::move(args)) {}

Result<void> Autostart::enable() const {
    // program is filled only after the path is found, so a missing home folder is reported before
    // a missing program.
    AutostartEntry entry{m_app_name, {}, m_args};
    std::filesystem::path path = TRY(autostart_entry_path(entry.file_name()));
    if (!m_program)
        return std::unexpected(m_program.error());
    entry.program = *m_program;

    // A creation error is tolerated as long as the folder exists afterwards.
    std::error_code error = create_own_folders(path.parent_path());
    if (error && !std::filesystem::is_directory(path.parent_path())) {
        return fail("cannot create " + path.parent_path().string() + ": " + error.message());
    }
    // Written whole or not at all: a half-written entry would start nothing at the next login.
    return write_file_atomically(path, entry.content());
}

Result<void> Autostart::disable() const {
    std::filesystem::path path = TRY(autostart_entry_path(m_app_name + ".desktop"));
    std::error_code error;
    std::filesystem::remove(path, error);
    // A missing entry counts as already disabled, so disabling twice succeeds.
    if (error && error != std::errc::no_such_file_or_directory) {
        return fail("cannot remove " + path.string() + ": " + error.message());
    }
    return {};
}

Result<bool> Autostart::is_enabled() const {
    std::filesystem::path path = TRY(autostart_entry_path(m_app_name + ".desktop"));
    // Any stat failure, including a permission error, reads as not enabled rather than as an
    // error. stat follows a symbolic link, so a dangling link also reads as disabled.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace platform
