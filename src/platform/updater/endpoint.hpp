// Template variables in an update endpoint, filled in before each request. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::updater {

struct EndpointVariables {
    std::string_view current_version;
    std::string_view target;       // "linux"
    std::string_view arch;         // "x86_64"
    std::string_view bundle_type;  // bundle_type_name() of the package kind
};

// Replaces "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}" in the
// serialized endpoint: first their percent-encoded forms (which the URL parser gives to
// "{{" and "}}" in a path), then the literal ones, each in that order.
std::string fill_endpoint_variables(std::string_view endpoint, const EndpointVariables& vars);

// The version as it may stand in a URL: control characters, "+" and non-ASCII bytes become
// %XX, so that build metadata does not read as a space in a query.
std::string encode_version_for_url(std::string_view version);

}  // namespace platform::updater
