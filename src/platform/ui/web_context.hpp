// The web engine context shared by the application's web views: website data, cache and
// cookies in the application's data folder, and the bridge's URI schemes. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace platform::bridge {
class Bridge;
}  // namespace platform::bridge

namespace platform {

class UiHost;

// Test-build only: a certificate that the web views accept for one host.
struct TrustedCertificate {
    std::string pem_file;
    std::string host;
};

struct WebContextSettings {
    // The application's identifier: its data folder's name.
    std::string identifier;
    std::optional<TrustedCertificate> trusted_certificate;
};

// A new context, owned by the caller (one reference). Its downloads ask the windows of
// `host` (downloads.hpp). Fails when the data folder cannot be made.
Result<WebKitWebContext*> create_web_context(const WebContextSettings& settings,
                                             const std::shared_ptr<bridge::Bridge>& bridge,
                                             std::weak_ptr<UiHost> host);

}  // namespace platform
