// The context generator's check of the service origin a build is configured with, on any
// text: every outcome is a value, and an accepted origin is accepted again as itself.
#include "fuzz_input.hpp"
#include "service_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto service = generator::parse_service_url(fuzz::text_of(data, size));
    if (!service)
        return 0;
    auto again = generator::parse_service_url(service->origin);
    fuzz::require(
        again.has_value() && again->origin == service->origin && again->host == service->host,
        "an accepted origin reads back as itself");
    return 0;
}
