#include "updater/http.hpp"

#include <utility>

#include "updater/body_blocks.hpp"
#include "updater/fetch/wire.hpp"
#include "updater/fetch_helper.hpp"

namespace platform::updater {
namespace {

using fetch::FrameType;

// One request's answer as it is read from the helper's frames. The helper is another
// program: what it says is checked like any input, and the body's bound is kept here too.
class AnswerReader {
public:
    AnswerReader(const std::string& url, std::uint64_t max_body_bytes,
                 const ChunkCallback& on_chunk)
        : m_url(url), m_max_body_bytes(max_body_bytes), m_on_chunk(on_chunk) {}

    Result<HttpResponse> read(FetchHelperRun& helper) {
        for (;;) {
            auto frame = fetch::read_frame(helper.socket());
            if (!frame && frame.error().kind == fetch::FrameError::Kind::refused)
                return broken_helper(helper, "the HTTP helper sent " + frame.error().text);
            if (!frame)
                return broken_helper(helper, "the HTTP helper's answer broke off (" +
                                                 frame.error().text + "; " + helper.end() + ")");
            if (!*frame)
                return broken_helper(
                    helper, "the HTTP helper ended without an answer (" + helper.end() + ")");
            const auto& payload = (*frame)->payload;
            switch ((*frame)->type) {
                case FrameType::head: {
                    auto head = fetch::decode_head(payload);
                    if (!head || m_head || !is_success(head->status))
                        return broken_helper(helper, "the HTTP helper sent a head out of order");
                    m_head = *head;
                    break;
                }
                case FrameType::chunk:
                    if (!m_head)
                        return broken_helper(helper, "the HTTP helper sent a body before its head");
                    if (auto stop = take_chunk(payload))
                        return body_error(helper, *stop);
                    break;
                case FrameType::answer: {
                    auto end = fetch::decode_answer(payload);
                    if (!end || (m_head && end->head.status != m_head->status))
                        return broken_helper(helper, "the HTTP helper sent a malformed answer");
                    return finish(*end);
                }
                case FrameType::failure: {
                    auto failure = fetch::decode_failure(payload);
                    // The helper tells of a failure only where no answer came.
                    if (!failure || m_head)
                        return broken_helper(helper, "the HTTP helper sent a malformed failure");
                    if (failure->kind == fetch::FailureKind::plain)
                        return fail(failure->text);
                    return no_answer(failure->text);
                }
            }
        }
    }

private:
    // Why the body must stop here; none when the chunk was taken.
    std::optional<std::string> take_chunk(const std::vector<std::uint8_t>& chunk) {
        if (chunk.size() > m_max_body_bytes - m_body.size())
            return "the body is longer than the bound of " + std::to_string(m_max_body_bytes) +
                   " bytes";
        // Collected in blocks whatever Content-Length says: a server's announced length is
        // not trusted to size the buffer.
        if (!m_body.append(chunk.data(), chunk.size()))
            return "out of memory";
        if (m_on_chunk && !chunk.empty())
            m_on_chunk(chunk.size(), m_head->content_length);
        return std::nullopt;
    }

    HttpResponse response_of(const fetch::AnswerHead& head) const {
        HttpResponse response;
        response.status = head.status;
        response.reason = reason_phrase(head.status);
        response.content_length = head.content_length;
        return response;
    }

    Result<HttpResponse> finish(const fetch::AnswerEnd& end) {
        HttpResponse response = response_of(end.head);
        // Only a successful answer's body is read.
        if (!is_success(end.head.status))
            return response;
        std::optional<std::string> broken = end.body_error;
        if (!broken) {
            auto body = m_body.take();
            if (body)
                response.body = std::move(*body);
            else
                broken = "out of memory";
        }
        if (broken)
            response.body_error = body_error_text(*broken);
        return response;
    }

    // The helper is stopped where it stands: nothing more of it is read.
    Result<HttpResponse> body_error(FetchHelperRun& helper, const std::string& text) {
        (void)helper.end();
        HttpResponse response = response_of(*m_head);
        response.body_error = body_error_text(text);
        return response;
    }

    // Once the status has come, the answer stands and only its body broke off.
    Result<HttpResponse> broken_helper(FetchHelperRun& helper, const std::string& text) {
        if (m_head)
            return body_error(helper, text);
        (void)helper.end();
        return no_answer(text);
    }

    std::unexpected<Error> no_answer(const std::string& text) const {
        return fail("error sending request for url (" + m_url + "): " + text);
    }

    Error body_error_text(const std::string& text) const {
        return Error("error reading the response body from " + m_url + ": " + text);
    }

    const std::string& m_url;
    std::uint64_t m_max_body_bytes;
    const ChunkCallback& m_on_chunk;
    std::optional<fetch::AnswerHead> m_head;
    BodyBlocks m_body;
};

}  // namespace

Result<HttpResponse> http_get(const std::string& url, const RequestSettings& settings,
                              std::string_view default_accept, std::uint64_t max_body_bytes,
                              const ChunkCallback& on_chunk) {
    const fetch::FetchRequest request{.url = url,
                                      .settings = settings,
                                      .default_accept = std::string(default_accept),
                                      .max_body_bytes = max_body_bytes};
    const std::vector<std::uint8_t> bytes = fetch::encode_request(request);
    if (bytes.size() > fetch::kRequestPrefixBytes + fetch::kMaxRequestBytes)
        return fail("error sending request for url (" + url + "): the request is too long");
    auto started = start_fetch_helper();
    if (!started)
        return fail("error sending request for url (" + url + "): " + started.error().message);
    FetchHelperRun helper = std::move(*started);
    // A helper that has died is a failed send here, not a signal that ends the program.
    if (!fetch::write_all(helper.socket(), bytes)) {
        const std::string how = helper.end();
        return fail("error sending request for url (" + url +
                    "): the HTTP helper did not take the request (" + how + ")");
    }
    AnswerReader reader(url, max_body_bytes, on_chunk);
    return reader.read(helper);
}

}  // namespace platform::updater
