/*
 * Implements the case-insensitive header lookup, the reference-counted body and the factories for
 * common answers. HttpBody always holds exactly one GBytes reference of its own. Each constructor
 * creates or adopts that reference, a copy adds one, and the destructor drops it, so a body's
 * bytes live as long as any copy of it.
 */
#include "support/http_types.hpp"

#include <strings.h>

#include "base/gerror.hpp"

namespace testsupport {

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // Lengths are compared first, so the bounded strncasecmp covers both whole names;
        // string_view data need not be NUL-terminated. For example, "content-type" finds
        // "Content-Type".
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
            return value;
    }
    return std::nullopt;
}

// An empty body still holds a valid GBytes of size zero, so size and view need no null check.
HttpBody::HttpBody() : m_bytes(g_bytes_new_static("", 0)) {}

HttpBody::HttpBody(std::string text) {
    // The string is moved to the heap so its buffer outlives this constructor. The free function
    // deletes it when the last reference is dropped.
    auto* owned = new std::string(std::move(text));
    m_bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
        owned);
}

platform::Result<HttpBody> HttpBody::from_file(const std::filesystem::path& path) {
    GError* error = nullptr;
    GMappedFile* mapped = g_mapped_file_new(path.c_str(), FALSE, &error);
    if (!mapped)
        return std::unexpected(platform::take_gerror(error));
    GBytes* bytes = g_mapped_file_get_bytes(mapped);
    // The GBytes keeps its own reference to the mapping, so dropping this one leaves the pages
    // mapped until the body goes.
    g_mapped_file_unref(mapped);
    return HttpBody(bytes);
}

HttpBody::~HttpBody() {
    g_bytes_unref(m_bytes);
}

HttpBody::HttpBody(const HttpBody& other) : m_bytes(g_bytes_ref(other.m_bytes)) {}

HttpBody& HttpBody::operator=(const HttpBody& other) {
    // The new reference is taken before the old one is dropped, so self-assignment never frees the
    // bytes.
    GBytes* previous = m_bytes;
    m_bytes = g_bytes_ref(other.m_bytes);
    g_bytes_unref(previous);
    return *this;
}

std::size_t HttpBody::size() const {
    return g_bytes_get_size(m_bytes);
}

std::string_view HttpBody::view() const {
    gsize size = 0;
    const void* data = g_bytes_get_data(m_bytes, &size);
    return {static_cast<const char*>(data), size};
}

HttpResponse HttpResponse::html(std::string page) {
    // Fields not listed keep their defaults: no delay and not raw.
    return {200, "text/html; charset=utf-8", {}, HttpBody(std::move(page)), {}};
}

HttpResponse HttpResponse::json(std::string text, unsigned status) {
    return {status, "application/json", {}, HttpBody(std::move(text)), {}};
}

HttpResponse HttpResponse::text(std::string text, unsigned status) {
    return {status, "text/plain; charset=utf-8", {}, HttpBody(std::move(text)), {}};
}

HttpResponse HttpResponse::bytes(HttpBody body, std::string content_type) {
    return {200, std::move(content_type), {}, std::move(body), {}};
}

HttpResponse HttpResponse::status_only(unsigned status) {
    // An empty content type makes the server set no Content-Type header.
    return {status, "", {}, HttpBody(), {}};
}

}  // namespace testsupport
