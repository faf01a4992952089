// The URL parser on any text, alone and against a base: a URL it gives serializes to a text
// that parses back to itself, which is what lets a stored or forwarded href mean the same URL
// again; every getter reads inside the serialization.
#include "fuzz_input.hpp"
#include "url/url.hpp"
#include "url/url_record.hpp"

namespace {

using platform::url::Url;

void check(const Url& url) {
    const std::string& href = url.href();
    for (char c : href) {
        fuzz::require(c >= 0x20 && c < 0x7f, "a serialization is printable ASCII");
    }
    auto again = Url::parse(href);
    fuzz::require(again.has_value(), "a serialization parses");
    fuzz::require(again->href() == href, "a serialization parses to itself");
    fuzz::require(Url::from_record(url.to_record()).href() == href,
                  "the record of a URL gives the same URL");
    (void)url.origin();
    (void)url.host();
    (void)url.port();
    (void)url.pathname();
    (void)url.search();
    (void)url.hash();
    (void)url.component_views();
    (void)url.href_without_fragment();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    if (auto url = Url::parse(text))
        check(*url);
    // A first line against the rest as the base.
    const std::size_t split = text.find('\n');
    if (split == std::string_view::npos)
        return 0;
    auto base = Url::parse(text.substr(split + 1));
    if (!base)
        return 0;
    if (auto url = Url::parse(text.substr(0, split), &*base))
        check(*url);
    return 0;
}
