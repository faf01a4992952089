/*
 * Runs the private scheme's form checks. check_scheme_request runs check_scheme_headers, then
 * read_call_body, and puts the call together with to_bridge_request. Each step returns either its
 * result or a finished refusal that carries the CORS headers, so the first refusal ends the chain.
 * Because the two checks are separate, a caller can check the headers and the key before fetching
 * a body through body_source. parse_origin keeps one parsed Origin per thread.
 */
#include "bridge/request_checks.hpp"

#include <optional>
#include <string>

#include "bridge/bounds.hpp"
#include "bridge/names.hpp"
#include "bridge/text.hpp"

namespace platform::bridge {

namespace {

// A function-local static, built once on first use; C++ makes that first initialisation
// thread-safe.
const std::string& word() {
    static const std::string text(names::header_text_word);
    return text;
}

std::string missing(std::string_view header) {
    return "missing " + std::string(header) + " header";
}

// Steps 11 to 16: one of the two identifier headers.
std::variant<std::uint32_t, SchemeResponse> identifier_header(const Headers& headers,
                                                              std::string_view name,
                                                              std::string_view role) {
    // Three refusals in order: missing, not header text, not a decimal u32. A value that fails as
    // text is never tried as a number.
    std::optional<std::string_view> value = find_header(headers, name);
    if (!value)
        return refusal(missing(name));
    if (!is_header_text(*value)) {
        return refusal(word() + " " + std::string(role) + " header value must be a string");
    }
    std::optional<std::uint32_t> number = parse_u32_decimal(*value);
    if (!number) {
        return refusal(word() + " " + std::string(role) + " header value must be a numeric string");
    }
    return *number;
}

// A page sends all its calls with one Origin, and parsing it (its host through IDNA) is the
// costliest check of a call, so the last text parsed and its URL are kept, one per thread.
// The same text always parses to the same URL; any other text is parsed afresh and replaces
// them, and a text that does not parse is never kept.
Result<url::Url> parse_origin(std::string_view text) {
    // thread_local, so the cache needs no lock and threads never share one.
    thread_local std::string last_text;
    thread_local std::optional<url::Url> last_origin;
    if (last_origin && text == last_text)
        return *last_origin;
    Result<url::Url> parsed = url::Url::parse(text);
    // A failed parse leaves the earlier entry in place: the sequence A, bad, A hits the cache on
    // the second A.
    if (parsed) {
        last_text.assign(text);
        last_origin = *parsed;
    }
    return parsed;
}

}  // namespace

Headers cors_headers() {
    // Expose-Headers lets page script read the outcome header on a cross-origin response.
    return {{"Access-Control-Allow-Origin", "*"},
            {"Access-Control-Expose-Headers", std::string(names::outcome_header)}};
}

SchemeResponse refusal(std::string_view text, unsigned status) {
    return SchemeResponse{status, "text/plain", cors_headers(), Bytes(text.begin(), text.end())};
}

std::string command_from_uri(std::string_view uri) {
    std::string_view rest = uri;
    if (std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
        rest.remove_prefix(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t authority_end = rest.find_first_of("/?#");
        rest.remove_prefix(authority_end == std::string_view::npos ? rest.size() : authority_end);
    }
    // Without "//" there is no authority to skip, so "scheme:/x" gives "x".
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with('/'))
        rest.remove_prefix(1);
    return percent_decode_utf8(rest);
}

std::variant<CheckedHeaders, SchemeResponse> check_scheme_headers(const SchemeRequest& request,
                                                                  WebViewKnown webview) {
    // A preflight gets its answer before any other check, with no content type and every request
    // header allowed.
    if (request.method == "OPTIONS") {
        SchemeResponse answer{200, "", cors_headers(), {}};
        answer.headers.emplace_back("Access-Control-Allow-Headers", "*");
        return answer;
    }
    if (request.method != "POST")
        return refusal("only POST and OPTIONS are allowed", 405);
    // refusal uses status 500 unless one is given.
    if (webview == WebViewKnown::no)
        return refusal("failed to acquire webview reference");

    std::string cmd = command_from_uri(request.uri);

    // A missing or unreadable Content-Type means raw bytes; a readable one must be a media
    // type. This runs before any other header is looked at.
    std::string content_type = "application/octet-stream";
    // A header that is present but not header text counts as absent. Only the essence is kept, and
    // read_call_body compares against it.
    if (std::optional<std::string_view> given = find_header(request.headers, "Content-Type");
        given && is_header_text(*given)) {
        std::optional<std::string> essence = media_type_essence(*given);
        if (!essence)
            return refusal("unknown content type");
        content_type = std::move(*essence);
    }

    // Only presence and form are checked here; the key's value is just carried on in
    // CheckedHeaders.key.
    std::optional<std::string_view> key = find_header(request.headers, names::key_header);
    if (!key)
        return refusal(missing(names::key_header));
    if (!is_header_text(*key))
        return refusal(word() + " invoke key header value must be a string");

    std::optional<std::string_view> origin_text = find_header(request.headers, "Origin");
    if (!origin_text)
        return refusal("missing Origin header");
    if (!is_header_text(*origin_text))
        return refusal("Origin header value must be a string");
    Result<url::Url> origin = parse_origin(*origin_text);
    if (!origin)
        return refusal("Origin header is not a valid URL");

    // The callback header is checked before the error header, so when both are missing the
    // callback refusal is the answer.
    auto callback = identifier_header(request.headers, names::callback_header, "callback");
    if (auto* refused = std::get_if<SchemeResponse>(&callback))
        return std::move(*refused);
    auto error = identifier_header(request.headers, names::error_header, "error");
    if (auto* refused = std::get_if<SchemeResponse>(&error))
        return std::move(*refused);
    return CheckedHeaders{
        .cmd = std::move(cmd),
        .content_type = std::move(content_type),
        .callback = std::get<std::uint32_t>(callback),
        .error = std::get<std::uint32_t>(error),
        .origin = std::move(*origin),
        .key = std::string(*key),
    };
}

std::variant<CallBody, SchemeResponse> read_call_body(std::string_view content_type,
                                                      std::span<const std::uint8_t> body) {
    // The type is checked before the size, so an unsupported type is refused whatever its length.
    if (content_type != "application/octet-stream" && content_type != "application/json") {
        return refusal("content type " + std::string(content_type) + " is not implemented");
    }
    // The same size limit holds for raw bytes and for JSON.
    if (body.size() > kMaxRequestBytes)
        return refusal(too_large_text());
    if (content_type == "application/octet-stream")
        return CallBody(Bytes(body.begin(), body.end()));
    if (body.empty())
        return CallBody(Json::object());
    // The bytes are viewed as characters in place, with no copy, only for the parse.
    Result<Json> parsed = parse_bounded_json(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!parsed)
        return refusal(parsed.error().message);
    return CallBody(std::move(*parsed));
}

std::variant<BridgeRequest, SchemeResponse> check_scheme_request(const SchemeRequest& request,
                                                                 WebViewKnown webview) {
    auto headers = check_scheme_headers(request, webview);
    if (auto* refused = std::get_if<SchemeResponse>(&headers))
        return std::move(*refused);
    auto& checked = std::get<CheckedHeaders>(headers);
    auto body = read_call_body(checked.content_type, request.body);
    if (auto* refused = std::get_if<SchemeResponse>(&body))
        return std::move(*refused);
    // The request's full header list is copied into the call, the bridge's own headers included.
    return to_bridge_request(std::move(checked), std::get<CallBody>(std::move(body)),
                             request.headers);
}

BridgeRequest to_bridge_request(CheckedHeaders checked, CallBody body, Headers headers) {
    return BridgeRequest{
        .cmd = std::move(checked.cmd),
        .callback = checked.callback,
        .error = checked.error,
        .origin = std::move(checked.origin),
        .body = std::move(body),
        .headers = std::move(headers),
        .key = std::move(checked.key),
    };
}

}  // namespace platform::bridge
