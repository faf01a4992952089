/*
 * Runs a command through GLib's g_spawn_sync and waits for it, keeping its standard output and
 * error as text. The program is looked up on PATH, and its environment is the test's own with each
 * given variable added or replaced.
 */
#include "command.hpp"

#include <glib.h>
#include <sys/wait.h>

namespace packagingtest {

std::string CommandResult::describe() const {
    return "exit code " + std::to_string(exit_code) + "\nstdout:\n" + output + "\nstderr:\n" +
           errors;
}

CommandResult run_command(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<char*> args;
    // The array g_spawn_sync takes must end in a null pointer, and the strings stay owned by
    // `argv`.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    char** environment = g_get_environ();
    for (const auto& [name, value] : env)
        environment = g_environ_setenv(environment, name.c_str(), value.c_str(), TRUE);

    CommandResult result;
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const gboolean started = g_spawn_sync(nullptr, args.data(), environment, G_SPAWN_SEARCH_PATH,
                                          nullptr, nullptr, &out, &err, &status, &error);
    g_strfreev(environment);
    // A command that cannot start keeps exit code -1, with GLib's reason as its errors.
    if (!started) {
        result.errors = error->message;
        g_error_free(error);
        return result;
    }
    result.output = out ? out : "";
    result.errors = err ? err : "";
    g_free(out);
    g_free(err);
    // A command killed by a signal also keeps -1.
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    return result;
}

}  // namespace packagingtest
