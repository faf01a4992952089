#include "updater/system_package_install.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/child_process.hpp"
#include "updater/install_places.hpp"

namespace platform::updater {
namespace {

namespace fs = std::filesystem;

struct Installer {
    const char* tool;
    const char* flag;
    const char* extension;
};

Installer installer_for(SystemPackage kind) {
    if (kind == SystemPackage::deb)
        return {"dpkg", "-i", "deb"};
    return {"rpm", "-U", "rpm"};
}

bool looks_like(std::span<const std::uint8_t> p, SystemPackage kind) {
    if (kind == SystemPackage::deb) {
        static constexpr std::string_view magic = "!<arch>\ndebian-binary";
        return p.size() > 20 && std::memcmp(p.data(), magic.data(), magic.size()) == 0;
    }
    return p.size() > 96 && p[0] == 0xed && p[1] == 0xab && p[2] == 0xee && p[3] == 0xdb;
}

Result<void> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(system_error_text(errno));
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return std::unexpected(system_error_text(error));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        return std::unexpected(system_error_text(errno));
    return {};
}

// The package in a private directory of the first candidate place that takes it.
std::optional<PrivateDirectory> store_package(std::span<const std::uint8_t> package,
                                              const Installer& installer,
                                              const std::string& installed_path, fs::path& file) {
    const std::string prefix = std::string("app-update-") + installer.extension + "-";
    for (const fs::path& place : install_candidate_places(installed_path)) {
        auto dir = PrivateDirectory::create(place, prefix);
        if (!dir)
            continue;
        const fs::path candidate = dir->path() / (std::string("package.") + installer.extension);
        if (!write_file(candidate, package))
            continue;
        file = candidate;
        return std::move(*dir);
    }
    return std::nullopt;
}

// A password the user types into a dialog, or nothing when no dialog ran to its end.
std::optional<std::string> ask_password() {
    const std::vector<std::vector<std::string>> dialogs = {
        {"zenity", "--password", "--title=Authentication Required",
         "--text=Enter your password to install the update:"},
        {"kdialog", "--password", "Enter your password to install the update:"},
    };
    for (const auto& argv : dialogs) {
        auto result = run_collecting_output(argv);
        if (!result || !result->succeeded) {
            if (result)
                sodium_memzero(result->standard_output.data(), result->standard_output.size());
            continue;
        }
        std::string& out = result->standard_output;
        const auto first = out.find_first_not_of(" \t\r\n\v\f");
        const auto last = out.find_last_not_of(" \t\r\n\v\f");
        std::string password =
            first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
        sodium_memzero(out.data(), out.size());
        return password;
    }
    return std::nullopt;
}

// The password helper that sudo runs as the user when it needs a password ("-A"): it hands
// over one line read from the pipe beside it, which this process feeds while sudo runs. Only
// shell built-ins, so that no PATH is needed; its own path locates the pipe.
constexpr std::string_view kAskpassScript =
    "#!/bin/sh\n"
    "IFS= read -r line < \"${0%/*}/secret\" && printf '%s\\n' \"$line\"\n";

bool allows_programs(const fs::path& dir) {
    struct statvfs st {};
    return ::statvfs(dir.c_str(), &st) == 0 && (st.f_flag & ST_NOEXEC) == 0;
}

// Runs sudo on the installer with the password given to it through its password helper, so
// that only a sudo that asks for the password ever receives it: a sudo that needs none
// starts the installer at once, and the installer's input holds nothing. The package's
// private directory holds the helper unless its file system refuses to start programs (a
// temporary directory mounted "noexec"); then one of its own is made in the first candidate
// place that allows them.
Result<ProcessResult> run_sudo_with_password(const Installer& installer, const std::string& path,
                                             const PrivateDirectory& package_dir,
                                             const std::string& installed_path,
                                             std::string_view password) {
    std::optional<PrivateDirectory> own;
    fs::path dir = package_dir.path();
    if (!allows_programs(dir)) {
        for (const fs::path& place : install_candidate_places(installed_path)) {
            if (!allows_programs(place))
                continue;
            auto made = PrivateDirectory::create(place, "app-update-askpass-");
            if (!made)
                continue;
            own = std::move(*made);
            dir = own->path();
            break;
        }
    }
    const fs::path helper = dir / "askpass";
    const fs::path secret = dir / "secret";
    TRY_VOID(
        write_file(helper, std::span(reinterpret_cast<const std::uint8_t*>(kAskpassScript.data()),
                                     kAskpassScript.size())));
    if (::chmod(helper.c_str(), 0700) != 0 || ::mkfifo(secret.c_str(), 0600) != 0)
        return std::unexpected(system_error_text(errno));
    std::string line = std::string(password) + "\n";
    auto result = run_serving_secret({"sudo", "-A", installer.tool, installer.flag, path},
                                     {"SUDO_ASKPASS=" + helper.string()}, secret.string(), line);
    sodium_memzero(line.data(), line.size());
    return result;
}

}  // namespace

Result<void> install_system_package(std::span<const std::uint8_t> package, SystemPackage kind,
                                    const std::string& installed_path) {
    if (!looks_like(package, kind))
        return fail("invalid updater binary format");
    const Installer installer = installer_for(kind);

    fs::path file;
    std::optional<PrivateDirectory> dir = store_package(package, installer, installed_path, file);
    if (!dir)
        return fail("failed to create temporary directory");
    const std::string path = file.string();

    g_debug("installing the package with pkexec %s", installer.tool);
    auto elevated = run_and_wait({"pkexec", installer.tool, installer.flag, path});
    if (elevated && elevated->succeeded)
        return {};
    g_debug("pkexec did not install the package; sudo is tried next");

    if (std::optional<std::string> password = ask_password()) {
        // The password goes to sudo's password helper and nowhere else, and is wiped after.
        auto with_password =
            run_sudo_with_password(installer, path, *dir, installed_path, *password);
        sodium_memzero(password->data(), password->size());
        if (!with_password)
            return std::unexpected(std::move(with_password.error()));
        if (with_password->succeeded)
            return {};
    }

    const ProcessResult plain = TRY(run_and_wait({"sudo", installer.tool, installer.flag, path}));
    if (!plain.succeeded)
        return fail("Failed to install package");
    return {};
}

}  // namespace platform::updater
