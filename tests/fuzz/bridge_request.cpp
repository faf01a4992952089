// The form checks of a request on the private scheme, on any request a page can make.
//
// Input: the method on the first line, the URI on the second, then `name: value` header lines
// up to an empty line; everything after that line is the body.
#include "bridge/request_checks.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace platform::bridge;

SchemeRequest request_of(std::string_view text) {
    SchemeRequest request;
    auto next_line = [&text]() {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        return line;
    };
    request.method = next_line();
    request.uri = next_line();
    while (!text.empty()) {
        const std::string_view line = next_line();
        if (line.empty())
            break;
        const std::size_t colon = line.find(':');
        std::string_view value =
            colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        if (value.starts_with(' '))
            value.remove_prefix(1);
        request.headers.emplace_back(line.substr(0, colon), value);
    }
    request.body.assign(text.begin(), text.end());
    return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const SchemeRequest request = request_of(fuzz::text_of(data, size));
    (void)check_scheme_request(request, WebViewKnown::no);
    auto checked = check_scheme_request(request, WebViewKnown::yes);
    if (auto* call = std::get_if<BridgeRequest>(&checked)) {
        fuzz::require(call->cmd == command_from_uri(request.uri), "the command is the URI's");
        if (auto* json = std::get_if<Json>(&call->body))
            (void)to_json_text(*json);
    }
    return 0;
}
