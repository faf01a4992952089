/*
 * Sorts a calling origin into local or remote with three tests in order; the first that matches
 * makes it local. Any origin that passes none of them stays remote and carries its URL.
 */
#include "bridge/origin_rules.hpp"

#include "bridge/names.hpp"

namespace platform::bridge {

namespace {

// Scheme, host and port must all be equal. A base path that is empty or "/" covers the whole
// origin.
bool lies_under(const url::Url& url, const url::Url& base) {
    if (url.scheme() != base.scheme() || url.hostname() != base.hostname() ||
        url.port() != base.port()) {
        return false;
    }
    std::string base_path = base.pathname();
    if (base_path.empty() || base_path == "/")
        return true;
    // The prefix match compares bytes exactly; no case folding and no normalisation is done here.
    std::string path = url.pathname();
    if (!path.starts_with(base_path))
        return false;
    // "/app" covers "/app" and "/app/…", not "/application".
    return path.size() == base_path.size() || base_path.back() == '/' ||
           path[base_path.size()] == '/';
}

}  // namespace

acl::PageOrigin classify_origin(const url::Url& origin, const LocalContent& local) {
    if (origin.scheme() == names::local_scheme && origin.hostname() == names::local_host) {
        return acl::PageOrigin::local();
    }
    if (local.app_content_url && lies_under(origin, *local.app_content_url)) {
        return acl::PageOrigin::local();
    }
    // An empty callable is skipped, never called.
    if (local.is_registered_scheme && local.is_registered_scheme(origin.scheme())) {
        return acl::PageOrigin::local();
    }
    return acl::PageOrigin::remote(origin);
}

}  // namespace platform::bridge
