/*
 * Encodes and decodes the bytes that pass between the program and its HTTP helper, and moves them
 * over a descriptor. A Writer appends little-endian numbers, flags and length-prefixed texts to a
 * byte vector, and a Reader walks a span in the same layout. The Reader latches a failure on the
 * first read that would overrun or that finds a bad flag; after that every read yields zero or
 * empty. Each decode function reads fields in exactly the order its encode counterpart writes
 * them, and keeps the result only when the reader is still ok and has used up every byte. A
 * request goes as a prefix (magic, version, body length) and then a body; the helper's replies go
 * as frames, each a type byte and a four-byte length before its payload.
 */
#include "updater/fetch/wire.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::updater::fetch {
namespace {

// Builds one message in the wire's layout; take moves the bytes out, so each Writer is used for
// one message.
class Writer {
public:
    void u8(std::uint8_t value) { m_bytes.push_back(value); }
    void u32(std::uint32_t value) { number(value); }
    void u64(std::uint64_t value) { number(value); }
    void flag(bool value) { u8(value ? 1 : 0); }
    // A text is its 32-bit byte count followed by its bytes, with no terminator: "ab" becomes 02
    // 00 00 00 61 62.
    void text(std::string_view value) {
        u32(static_cast<std::uint32_t>(value.size()));
        raw(value);
    }
    void raw(std::string_view value) { m_bytes.insert(m_bytes.end(), value.begin(), value.end()); }
    std::vector<std::uint8_t> take() { return std::move(m_bytes); }

private:
    template <typename Unsigned>
    void number(Unsigned value) {
        // Least significant byte first: the u32 0x01020304 is written as 04 03 02 01.
        for (std::size_t i = 0; i < sizeof value; ++i)
            m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    std::vector<std::uint8_t> m_bytes;
};

// Reads what a Writer wrote; every read checks what is left first, so a wrong length can
// never reach past the input.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    // Once false it stays false, so callers read every field and check ok only once, at the end.
    bool ok() const { return m_ok; }
    bool at_end() const { return m_at == m_bytes.size(); }

    std::uint8_t u8() {
        if (!take(1))
            return 0;
        return m_bytes[m_at - 1];
    }
    std::uint32_t u32() { return number<std::uint32_t>(); }
    std::uint64_t u64() { return number<std::uint64_t>(); }
    // Only 0 or 1.
    bool flag() {
        // A byte above 1 marks the input bad but still returns false, so the caller's later reads
        // go on without a special case.
        const std::uint8_t value = u8();
        if (value > 1)
            m_ok = false;
        return value == 1;
    }
    std::string text(std::size_t bound) {
        const std::uint32_t length = u32();
        // The length is checked before take, so a huge claimed length fails without allocating a
        // string of that size.
        if (length > bound) {
            m_ok = false;
            return {};
        }
        return rest_of(length);
    }
    // The next `length` bytes as text.
    std::string rest_of(std::size_t length) {
        if (!take(length))
            return {};
        // take has already moved m_at past these bytes, so they start at m_at - length.
        return std::string(reinterpret_cast<const char*>(m_bytes.data()) + m_at - length, length);
    }
    std::size_t left() const { return m_bytes.size() - m_at; }

private:
    template <typename Unsigned>
    Unsigned number() {
        if (!take(sizeof(Unsigned)))
            return 0;
        Unsigned value = 0;
        for (std::size_t i = 0; i < sizeof(Unsigned); ++i)
            value |= Unsigned{m_bytes[m_at - sizeof(Unsigned) + i]} << (8 * i);
        return value;
    }

    bool take(std::size_t length) {
        // Comparing against what is left, rather than computing m_at + length, cannot overflow on
        // a huge length. After the first failure m_at no longer moves.
        if (!m_ok || length > m_bytes.size() - m_at) {
            m_ok = false;
            return false;
        }
        m_at += length;
        return true;
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
    bool m_ok = true;
};

// Always 13 bytes: a 4-byte status, a flag and an 8-byte length. A missing length is written as 0
// behind a false flag, so the layout never changes.
void write_head(Writer& out, const AnswerHead& head) {
    out.u32(static_cast<std::uint32_t>(head.status));
    out.flag(head.content_length.has_value());
    out.u64(head.content_length.value_or(0));
}

AnswerHead read_head(Reader& in) {
    AnswerHead head;
    head.status = static_cast<long>(in.u32());
    const bool has_length = in.flag();
    // The length is read even when absent, so that the reader stays on the next field.
    const std::uint64_t length = in.u64();
    if (has_length)
        head.content_length = length;
    return head;
}

bool known_type(std::uint8_t type) {
    // An enum with a fixed underlying type holds any byte, so a value that is none of the four
    // cases falls through to false.
    switch (static_cast<FrameType>(type)) {
        case FrameType::head:
        case FrameType::chunk:
        case FrameType::answer:
        case FrameType::failure:
            return true;
    }
    return false;
}

// The largest payload of each type: a head is fixed, an answer is a head and a text.
std::size_t payload_bound(FrameType type) {
    switch (type) {
        case FrameType::head:
            return 13;
        case FrameType::chunk:
            return kMaxChunkBytes;
        case FrameType::answer:
            // A 13-byte head, the break flag, the text's 4-byte length and at most kMaxTextBytes
            // of text: 13 + 1 + 4 + 65536 = 65554.
            return 13 + 1 + 4 + kMaxTextBytes;
        case FrameType::failure:
            return 1 + 4 + kMaxTextBytes;
    }
    // Not reached for a type that known_type accepted, which read_frame checks first.
    return 0;
}

}  // namespace

// The body is built first, so its size is known for the prefix. Its field order must match
// decode_request exactly.
std::vector<std::uint8_t> encode_request(const FetchRequest& request) {
    Writer body;
    body.text(request.url);
    body.text(request.default_accept);
    body.u64(request.max_body_bytes);
    const RequestSettings& s = request.settings;
    body.u32(static_cast<std::uint32_t>(s.headers.size()));
    for (const auto& [name, value] : s.headers) {
        body.text(name);
        body.text(value);
    }
    body.flag(s.timeout.has_value());
    // An absent setting is still written, as a false flag and a zero, so that every field keeps
    // its place. decode_request reads this count back as milliseconds.
    body.u64(s.timeout ? static_cast<std::uint64_t>(s.timeout->count()) : 0);
    body.flag(s.proxy.has_value());
    body.text(s.proxy.value_or(""));
    body.flag(s.stall_timeout.has_value());
    body.u64(s.stall_timeout ? static_cast<std::uint64_t>(s.stall_timeout->count()) : 0);
    body.flag(s.rate_floor.has_value());
    body.u64(s.rate_floor ? s.rate_floor->bytes_per_second : 0);
    // The floor's rate and window are written even when it is absent, for the same reason.
    body.u64(s.rate_floor ? static_cast<std::uint64_t>(s.rate_floor->window.count()) : 0);
    body.flag(s.https_only);
    body.flag(s.accept_invalid_certs);
    body.flag(s.accept_invalid_hostnames);
    body.text(s.ca_file);
    body.text(s.user_agent);
    const std::vector<std::uint8_t> bytes = body.take();

    // The prefix is the magic, the version and the body length: kRequestPrefixBytes in all.
    Writer out;
    out.raw(kRequestMagic);
    out.u32(kProtocolVersion);
    out.u32(static_cast<std::uint32_t>(bytes.size()));
    std::vector<std::uint8_t> all = out.take();
    all.insert(all.end(), bytes.begin(), bytes.end());
    return all;
}

Result<std::size_t> read_request_prefix(std::span<const std::uint8_t, kRequestPrefixBytes> prefix) {
    // The span has exactly the prefix's size, so none of these reads can run short.
    Reader in(prefix);
    if (in.rest_of(kRequestMagic.size()) != kRequestMagic)
        return fail("the input is not a request of the program");
    const std::uint32_t version = in.u32();
    if (version != kProtocolVersion)
        return fail("the HTTP helper speaks protocol version " + std::to_string(kProtocolVersion) +
                    " and was sent a request of version " + std::to_string(version) +
                    ": the program and its helper come from different builds");
    const std::uint32_t length = in.u32();
    // Bounding the announced length lets the reader size its buffer before it reads any of the
    // body.
    if (length > kMaxRequestBytes)
        return fail("the request of " + std::to_string(length) + " bytes is over the bound of " +
                    std::to_string(kMaxRequestBytes));
    return length;
}

Result<FetchRequest> decode_request(std::span<const std::uint8_t> body) {
    Reader in(body);
    FetchRequest request;
    request.url = in.text(kMaxRequestBytes);
    request.default_accept = in.text(kMaxRequestBytes);
    request.max_body_bytes = in.u64();
    RequestSettings& s = request.settings;
    const std::uint32_t headers = in.u32();
    // Each header takes at least its two lengths: a count above that is a lie.
    if (headers > in.left() / 8)
        return fail("the request is malformed");
    // Stops at the first failed read instead of appending empty headers up to the count.
    for (std::uint32_t i = 0; i < headers && in.ok(); ++i) {
        std::string name = in.text(kMaxRequestBytes);
        std::string value = in.text(kMaxRequestBytes);
        s.headers.emplace_back(std::move(name), std::move(value));
    }
    const bool has_timeout = in.flag();
    const std::uint64_t timeout = in.u64();
    if (has_timeout)
        s.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(timeout));
    const bool has_proxy = in.flag();
    std::string proxy = in.text(kMaxRequestBytes);
    if (has_proxy)
        s.proxy = std::move(proxy);
    const bool has_stall = in.flag();
    const std::uint64_t stall = in.u64();
    if (has_stall)
        s.stall_timeout = std::chrono::seconds(static_cast<std::int64_t>(stall));
    const bool has_floor = in.flag();
    const std::uint64_t rate = in.u64();
    const std::uint64_t window = in.u64();
    if (has_floor)
        s.rate_floor = RateFloor{.bytes_per_second = rate,
                                 .window = std::chrono::seconds(static_cast<std::int64_t>(window))};
    s.https_only = in.flag();
    s.accept_invalid_certs = in.flag();
    s.accept_invalid_hostnames = in.flag();
    s.ca_file = in.text(kMaxRequestBytes);
    s.user_agent = in.text(kMaxRequestBytes);
    // at_end also refuses trailing bytes that no field accounted for.
    if (!in.ok() || !in.at_end())
        return fail("the request is malformed");
    return request;
}

std::vector<std::uint8_t> encode_head(const AnswerHead& head) {
    Writer out;
    write_head(out, head);
    return out.take();
}

std::vector<std::uint8_t> encode_answer(const AnswerEnd& end) {
    Writer out;
    write_head(out, end.head);
    out.flag(end.body_error.has_value());
    // bounded_text keeps the payload within payload_bound(FrameType::answer), which read_frame on
    // the other side enforces.
    out.text(bounded_text(end.body_error.value_or("")));
    return out.take();
}

std::vector<std::uint8_t> encode_failure(const Failure& failure) {
    Writer out;
    out.u8(static_cast<std::uint8_t>(failure.kind));
    out.text(bounded_text(failure.text));
    return out.take();
}

Result<AnswerHead> decode_head(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    AnswerHead head = read_head(in);
    if (!in.ok() || !in.at_end())
        return fail("a malformed head frame");
    return head;
}

Result<AnswerEnd> decode_answer(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    AnswerEnd end;
    end.head = read_head(in);
    const bool broken = in.flag();
    // The text is read whatever the flag says, to keep the position; only a set flag makes it
    // body_error, so an empty text with the flag set still records a break.
    std::string text = in.text(kMaxTextBytes);
    if (!in.ok() || !in.at_end())
        return fail("a malformed answer frame");
    if (broken)
        end.body_error = std::move(text);
    return end;
}

Result<Failure> decode_failure(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    Failure failure;
    const std::uint8_t kind = in.u8();
    failure.text = in.text(kMaxTextBytes);
    // Only the kinds 0 and 1 are accepted; any other byte is refused before the cast.
    if (!in.ok() || !in.at_end() || kind > static_cast<std::uint8_t>(FailureKind::plain))
        return fail("a malformed failure frame");
    failure.kind = static_cast<FailureKind>(kind);
    return failure;
}

std::string bounded_text(std::string text) {
    // Cuts by bytes, not by characters.
    if (text.size() > kMaxTextBytes)
        text.resize(kMaxTextBytes);
    return text;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    // The first attempt uses send with MSG_NOSIGNAL, so a peer that has gone shows up as a failed
    // call instead of a signal. ENOTSOCK switches to write for the rest of the loop, for pipes and
    // files.
    bool socket = true;
    while (!bytes.empty()) {
        ssize_t written = socket ? send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : -1;
        if (written < 0 && socket && errno == ENOTSOCK) {
            socket = false;
            continue;
        }
        if (!socket)
            written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as failure, so the loop cannot spin without progress.
        if (written <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool write_frame(int fd, FrameType type, std::span<const std::uint8_t> payload) {
    Writer header;
    header.u8(static_cast<std::uint8_t>(type));
    header.u32(static_cast<std::uint32_t>(payload.size()));
    const std::vector<std::uint8_t> bytes = header.take();
    // The 5-byte header and the payload go as two writes. A failure of the first skips the second.
    return write_all(fd, bytes) && write_all(fd, payload);
}

Result<bool> read_exactly(int fd, std::span<std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(std::strerror(errno));
        if (got == 0) {
            // An end before any byte is a clean end between frames; an end after some bytes is a
            // broken frame.
            if (done == 0)
                return false;
            return fail("the input ended inside a frame");
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::expected<std::optional<Frame>, FrameError> read_frame(int fd) {
    using Kind = FrameError::Kind;
    // The header is one type byte and a 4-byte length, decoded with a Reader just as the payloads
    // are.
    std::uint8_t header[kFrameHeaderBytes];
    auto got = read_exactly(fd, header);
    if (!got)
        return std::unexpected(FrameError{Kind::broken_off, got.error().message});
    if (!*got)
        return std::optional<Frame>();
    Reader in(header);
    const std::uint8_t type = in.u8();
    const std::uint32_t length = in.u32();
    if (!known_type(type))
        return std::unexpected(
            FrameError{Kind::refused, "a frame of unknown type " + std::to_string(type)});
    const auto frame_type = static_cast<FrameType>(type);
    // Bounded before a byte of it is held: the length comes from the other process.
    if (length > payload_bound(frame_type))
        return std::unexpected(FrameError{
            Kind::refused, "a frame of " + std::to_string(length) + " bytes, over the bound of " +
                               std::to_string(payload_bound(frame_type))});
    // The payload buffer is allocated only now, after the bound check.
    Frame frame{frame_type, std::vector<std::uint8_t>(length)};
    got = read_exactly(fd, frame.payload);
    // read_exactly reports a clean end as false. After a header has been read, that still breaks
    // the frame off, unless the payload is empty, in which case it returns true at once.
    if (!got || (!*got && length > 0))
        return std::unexpected(FrameError{
            Kind::broken_off, got ? "the input ended inside a frame" : got.error().message});
    return std::optional<Frame>(std::move(frame));
}

}  // namespace platform::updater::fetch
