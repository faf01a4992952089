// Whether a calling page is one of the application's own (local) or a remote one. Only the
// grant check reads the answer. Any thread, given a callable that is safe there.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "acl/origin.hpp"
#include "url/url.hpp"

namespace platform::bridge {

struct LocalContent {
    // The application's own content URL, where it names one; otherwise the local content
    // URL is the application's content.
    std::optional<url::Url> app_content_url;
    // Whether a scheme is one the application registered on its web views.
    std::function<bool(std::string_view)> is_registered_scheme;
};

// Local when the origin is the local content URL's scheme and host, lies under the
// application's content URL, or uses a scheme registered on the web view; remote otherwise.
acl::PageOrigin classify_origin(const url::Url& origin, const LocalContent& local);

}  // namespace platform::bridge
