// What passes between the program and its HTTP helper (brivan-fetch) over one stream socket:
// one request from the program, then frames from the helper: the answer's head, its body in
// chunks as they arrive, and one final frame, the answer's end or the request's failure.
//
// Every number is little-endian. Each side reads the other's bytes as bounded input: a length
// is checked against its bound before anything of that size is read or allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "updater/http.hpp"

namespace platform::updater::fetch {

// The request's first bytes: the magic, then this version. A program and a helper of
// different builds may not speak the same frames; the helper refuses another version.
inline constexpr std::string_view kRequestMagic = "brivan-fetch";
inline constexpr std::uint32_t kProtocolVersion = 1;
inline constexpr std::size_t kRequestPrefixBytes = kRequestMagic.size() + 4 + 4;
// The request after its prefix. A URL or setting longer than curl takes (8 MB) fails there
// anyway.
inline constexpr std::size_t kMaxRequestBytes = std::size_t{16} << 20;
// The helper sends chunks of at most kChunkBytes; the program accepts up to kMaxChunkBytes.
inline constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxChunkBytes = std::size_t{4} << 20;
// A failure's or a broken body's text.
inline constexpr std::size_t kMaxTextBytes = std::size_t{64} << 10;
inline constexpr std::size_t kFrameHeaderBytes = 5;

struct FetchRequest {
    std::string url;
    RequestSettings settings;
    std::string default_accept;
    std::uint64_t max_body_bytes = 0;
};

enum class FrameType : std::uint8_t {
    // A successful answer's status and Content-Length, once its headers are in; before any
    // chunk.
    head = 'H',
    chunk = 'C',
    // The last frame of an answer: its status, Content-Length and, when its body broke off
    // or could not be held, why.
    answer = 'A',
    // The last frame of a request that got no answer.
    failure = 'F',
};

struct AnswerHead {
    long status = 0;
    std::optional<std::uint64_t> content_length;
};

struct AnswerEnd {
    AnswerHead head;
    std::optional<std::string> body_error;
};

enum class FailureKind : std::uint8_t {
    // The request was sent and failed (connection, TLS, time-out, a redirect refused):
    // reported as a request for the URL that failed.
    request = 0,
    // The request could not be made at all; the text stands alone.
    plain = 1,
};

struct Failure {
    FailureKind kind = FailureKind::request;
    std::string text;
};

struct Frame {
    FrameType type;
    std::vector<std::uint8_t> payload;
};

std::vector<std::uint8_t> encode_request(const FetchRequest& request);
// The length that the prefix announces; fails on another magic or version, or a length
// over kMaxRequestBytes.
Result<std::size_t> read_request_prefix(std::span<const std::uint8_t, kRequestPrefixBytes> prefix);
Result<FetchRequest> decode_request(std::span<const std::uint8_t> body);

std::vector<std::uint8_t> encode_head(const AnswerHead& head);
std::vector<std::uint8_t> encode_answer(const AnswerEnd& end);
std::vector<std::uint8_t> encode_failure(const Failure& failure);
Result<AnswerHead> decode_head(std::span<const std::uint8_t> payload);
Result<AnswerEnd> decode_answer(std::span<const std::uint8_t> payload);
Result<Failure> decode_failure(std::span<const std::uint8_t> payload);

// A text cut to kMaxTextBytes, so that it always fits its frame.
std::string bounded_text(std::string text);

// Writes all of `bytes` to `fd`, resuming after a signal or a short write; false when the
// descriptor fails (the other side has gone). Sends with MSG_NOSIGNAL when `fd` is a socket.
bool write_all(int fd, std::span<const std::uint8_t> bytes);
bool write_frame(int fd, FrameType type, std::span<const std::uint8_t> payload);

// Reads exactly `bytes.size()` bytes. None at a clean end of input before the first byte;
// fails on an end in the middle or a read error.
Result<bool> read_exactly(int fd, std::span<std::uint8_t> bytes);
// Why no frame could be read: the other side sent one it may not send, or the input broke
// off inside one (it ended, or could not be read).
struct FrameError {
    enum class Kind { refused, broken_off } kind;
    std::string text;
};

// The next frame; none at a clean end of input. Refuses an unknown type or a length over its
// type's bound before reading any of the payload.
std::expected<std::optional<Frame>, FrameError> read_frame(int fd);

}  // namespace platform::updater::fetch
