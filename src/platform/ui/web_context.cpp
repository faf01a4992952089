#include "ui/web_context.hpp"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/folders.hpp"
#include "base/gerror.hpp"
#include "base/gobject_ptr.hpp"
#include "base/xdg.hpp"
#include "bridge/webkit_glue.hpp"
#include "ui/downloads.hpp"

namespace platform {
namespace {

void trust_certificate(WebKitWebContext* context, const TrustedCertificate& trusted) {
    GError* error = nullptr;
    auto certificate = GObjectPtr<GTlsCertificate>::adopt(
        g_tls_certificate_new_from_file(trusted.pem_file.c_str(), &error));
    if (!certificate) {
        g_warning("the certificate %s is not trusted: %s", trusted.pem_file.c_str(),
                  error->message);
        g_clear_error(&error);
        return;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(),
                                                      trusted.host.c_str());
}

// The web data folder holds the user's session cookies and site data: a secret kept for the
// user alone. Missing parents get the program's usual folder mode, which no umask opens to
// others' writes; the folder itself is the user's only, and an older folder made readable to
// others is closed again.
Result<void> make_private_folder(const std::filesystem::path& folder) {
    if (g_mkdir_with_parents(folder.parent_path().c_str(), kOwnFolderMode) != 0 ||
        (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)) {
        return fail("failed to create the web data folder " + folder.string() + ": " +
                    std::strerror(errno));
    }
    struct stat info {};
    int error_number = ::stat(folder.c_str(), &info) != 0 ? errno : 0;
    if (error_number == 0 && !S_ISDIR(info.st_mode))
        error_number = ENOTDIR;
    if (error_number != 0) {
        return fail("failed to create the web data folder " + folder.string() + ": " +
                    std::strerror(error_number));
    }
    if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid())
        ::chmod(folder.c_str(), info.st_mode & 0700);
    return {};
}

// The cookie file exists before the engine opens it, so that it is never readable by others,
// not even for a moment; an older one made readable to others is closed again.
void make_private_file(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
        ::fchmod(fd, info.st_mode & 0600);
    ::close(fd);
}

}  // namespace

Result<WebKitWebContext*> create_web_context(const WebContextSettings& settings,
                                             const std::shared_ptr<bridge::Bridge>& bridge,
                                             std::weak_ptr<UiHost> host) {
    auto data_base = data_base_dir();
    if (!data_base)
        return fail("failed to resolve the data folder: no home folder");
    auto data_dir = *data_base / settings.identifier;
    TRY_VOID(make_private_folder(data_dir));

    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", data_dir.c_str(), nullptr));
    auto context = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));

    // Plain-text cookies, kept across runs.
    auto cookie_file = data_dir / "cookies";
    make_private_file(cookie_file);
    webkit_cookie_manager_set_persistent_storage(
        webkit_web_context_get_cookie_manager(context.get()), cookie_file.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
    if (settings.trusted_certificate)
        trust_certificate(context.get(), *settings.trusted_certificate);

    // The bridge's private scheme and the local content scheme; the application registers
    // no scheme of its own.
    TRY_VOID(bridge::register_schemes(context.get(), bridge));
    connect_downloads(context.get(), std::move(host));
    return context.release();
}

}  // namespace platform
