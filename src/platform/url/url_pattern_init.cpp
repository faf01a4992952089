/*
 * Turns a URLPatternInit dictionary into its processed form. The result starts from `defaults`,
 * then takes the components the init leaves out from its parsed base URL, then takes the init's
 * own components. Each component is either kept as pattern text or canonicalized as a URL
 * component. The protocol is settled before the port and the pathname because both read
 * `result.protocol`. A base URL that does not parse, or any canonicalizer failure, makes the whole
 * call fail.
 */
#include "url/url_pattern_init.hpp"

#include "url/url_pattern_canonicalize.hpp"
#include "url/url_pattern_parser.hpp"
#include "url/url_record.hpp"

namespace platform::url {

namespace {

// In pattern mode, text from the base URL is escaped so that characters such as ':' or '*' stay
// literal and are not read as pattern syntax; in url mode it passes through unchanged.
std::string process_base_url_string(std::string_view input, InitType type) {
    if (type != InitType::pattern)
        return std::string(input);
    return escape_pattern_string(input);
}

// For a URL only a leading '/' counts as absolute. A pattern may also open with an escaped slash
// "\/" or a group "{/", so "{/foo}?" counts as absolute and is not resolved against the base.
bool is_absolute_pathname(std::string_view input, InitType type) {
    if (input.empty())
        return false;
    if (input[0] == '/')
        return true;
    if (type == InitType::url)
        return false;
    if (input.size() < 2)
        return false;
    return (input[0] == '\\' && input[1] == '/') || (input[0] == '{' && input[1] == '/');
}

// Pattern text is kept as written. A URL path is canonicalized as hierarchical when the protocol
// is special or empty, and as opaque otherwise.
Result<std::string> process_pathname(std::string_view pathname, std::string_view protocol,
                                     InitType type) {
    if (type == InitType::pattern)
        return std::string(pathname);
    if (is_special_scheme(protocol) || protocol.empty())
        return canonicalize_pathname(pathname);
    return canonicalize_opaque_pathname(pathname);
}

// Takes the components that `init` leaves out from the base URL, each only as long as no
// earlier component is given: a pattern with its own hostname keeps the base's protocol
// but not its path.
void apply_base_url(const UrlPatternInit& init, InitType type, const UrlRecord& base,
                    UrlPatternInit& result) {
    if (!init.protocol)
        result.protocol = process_base_url_string(base.scheme, type);
    // Username and password are taken from the base only in url mode, so a pattern keeps their
    // defaults.
    if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username) {
        result.username = process_base_url_string(base.username, type);
    }
    if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username && !init.password) {
        result.password = process_base_url_string(base.password, type);
    }
    if (!init.protocol && !init.hostname) {
        result.hostname = process_base_url_string(base.host.value_or(""), type);
    }
    if (!init.protocol && !init.hostname && !init.port) {
        // The port is not escaped; a base URL without a port gives "".
        result.port = base.port ? std::to_string(*base.port) : "";
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
        result.pathname = process_base_url_string(base.serialize_path(), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
        result.search = process_base_url_string(base.query.value_or(""), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
        !init.hash) {
        result.hash = process_base_url_string(base.fragment.value_or(""), type);
    }
}

}  // namespace

Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                    const UrlPatternInit& defaults) {
    // Any base_url inherited from the defaults is cleared, so the processed result never carries
    // one.
    UrlPatternInit result = defaults;
    result.base_url.reset();
    std::optional<UrlRecord> base;
    if (init.base_url) {
        auto parsed = parse_url_record(*init.base_url, nullptr);
        if (!parsed)
            return fail("invalid base URL \"" + *init.base_url + "\" in URL pattern");
        base = std::move(*parsed);
        // The base fills components first, so each component the init gives later overwrites the
        // base's value.
        apply_base_url(init, type, *base, result);
    }
    const bool as_pattern = type == InitType::pattern;
    if (init.protocol) {
        std::string_view protocol = *init.protocol;
        // A trailing ':' is dropped, so "https:" is stored as "https".
        if (protocol.ends_with(':'))
            protocol.remove_suffix(1);
        result.protocol = as_pattern ? std::string(protocol) : TRY(canonicalize_protocol(protocol));
    }
    if (init.username) {
        result.username = as_pattern ? *init.username : TRY(canonicalize_username(*init.username));
    }
    if (init.password) {
        result.password = as_pattern ? *init.password : TRY(canonicalize_password(*init.password));
    }
    if (init.hostname) {
        result.hostname = as_pattern ? *init.hostname : TRY(canonicalize_hostname(*init.hostname));
    }
    if (init.port) {
        // The port is canonicalized against whichever protocol is already in `result`, whether it
        // came from the init, the base or the defaults.
        result.port = as_pattern ? *init.port
                                 : TRY(canonicalize_port(*init.port, result.protocol.value_or("")));
    }
    if (init.pathname) {
        std::string pathname = *init.pathname;
        // A relative path is resolved against the base URL's directory.
        if (base && !base->has_opaque_path && !is_absolute_pathname(pathname, type)) {
            const std::string base_path = process_base_url_string(base->serialize_path(), type);
            // Everything up to and including the last '/' of the base path is kept: base "/a/b"
            // with pathname "c" gives "/a/" + "c" = "/a/c". A base path with no '/' leaves the
            // pathname as given.
            const size_t slash = base_path.rfind('/');
            if (slash != std::string::npos)
                pathname = base_path.substr(0, slash + 1) + pathname;
        }
        result.pathname = TRY(process_pathname(pathname, result.protocol.value_or(""), type));
    }
    if (init.search) {
        std::string_view search = *init.search;
        // A leading '?' on the search, or '#' on the hash, is dropped before canonicalizing.
        if (search.starts_with('?'))
            search.remove_prefix(1);
        result.search = as_pattern ? std::string(search) : TRY(canonicalize_search(search));
    }
    if (init.hash) {
        std::string_view hash = *init.hash;
        if (hash.starts_with('#'))
            hash.remove_prefix(1);
        result.hash = as_pattern ? std::string(hash) : TRY(canonicalize_hash(hash));
    }
    return result;
}

}  // namespace platform::url
