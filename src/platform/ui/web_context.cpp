#include "ui/web_context.hpp"

#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstring>

#include "app/app_state.hpp"
#include "base/gerror.hpp"
#include "base/xdg.hpp"
#include "bridge/webkit_glue.hpp"
#include "ui/downloads.hpp"

namespace platform {
namespace {

void trust_certificate(WebKitWebContext* context, const TrustedCertificate& trusted) {
    GError* error = nullptr;
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_file(trusted.pem_file.c_str(), &error);
    if (!certificate) {
        g_clear_error(&error);
        return;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, trusted.host.c_str());
    g_object_unref(certificate);
}

}  // namespace

Result<WebKitWebContext*> shared_web_context(AppState& app) {
    if (app.web_context)
        return app.web_context;

    auto data_base = data_base_dir();
    if (!data_base)
        return fail("failed to resolve the data folder: no home folder");
    auto data_dir = *data_base / app.context.config.identifier;
    if (g_mkdir_with_parents(data_dir.c_str(), 0777) != 0) {
        return fail("failed to create the web data folder " + data_dir.string() + ": " +
                    std::strerror(errno));
    }

    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", data_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    // Plain-text cookies, kept across runs.
    auto cookie_file = data_dir / "cookies";
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
                                                 cookie_file.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
    if (app.trusted_certificate)
        trust_certificate(context, *app.trusted_certificate);

    // The bridge's private scheme and the local content scheme. The application registers
    // no scheme of its own, so `registered_schemes` stays empty.
    if (auto registered = bridge::register_schemes(context, app.bridge); !registered) {
        g_object_unref(context);
        return std::unexpected(registered.error());
    }
    connect_downloads(context, app);
    app.web_context = context;
    return context;
}

}  // namespace platform
