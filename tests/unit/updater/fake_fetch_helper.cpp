// A stand-in for the HTTP helper that answers the way a broken or hostile one would, each way
// chosen by the last path segment of the request's URL. Built as "brivan-fetch" in the folder
// of the one test program that starts it, where the program's lookup finds it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "updater/fetch/wire.hpp"

namespace {

using namespace platform::updater::fetch;

void raw(std::string_view bytes) {
    write_all(1, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

void frame(FrameType type, const std::vector<std::uint8_t>& payload) {
    write_frame(1, type, payload);
}

void head(long status) {
    frame(FrameType::head, encode_head({status, std::nullopt}));
}

void chunk(std::size_t length) {
    frame(FrameType::chunk, std::vector<std::uint8_t>(length, 'b'));
}

// A frame header announcing `length` bytes, none of which follow.
void announce(FrameType type, std::uint32_t length) {
    std::uint8_t header[kFrameHeaderBytes] = {
        static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(length),
        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length >> 16),
        static_cast<std::uint8_t>(length >> 24)};
    write_all(1, header);
}

// Waits to be killed: a program that did not stop reading would wait with it.
[[noreturn]] void hang() {
    for (;;)
        pause();
}

// Each descriptor of this process with what it names, and one inherited variable.
std::string what_was_inherited() {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        text += entry.path().filename().string() + "=" + target.string() + "\n";
    }
    const char* inherited = std::getenv("BRIVAN_TEST_INHERITED");
    return text + "env=" + (inherited ? inherited : "(none)");
}

}  // namespace

int main() {
    std::uint8_t prefix[kRequestPrefixBytes];
    if (!read_exactly(0, prefix).value_or(false))
        return 2;
    const auto length = read_request_prefix(prefix);
    if (!length)
        return 2;
    std::vector<std::uint8_t> body(*length);
    if (!read_exactly(0, body))
        return 2;
    const auto request = decode_request(body);
    if (!request)
        return 2;
    const std::string way = request->url.substr(request->url.rfind('/') + 1);

    if (way == "inherited") {
        frame(FrameType::failure, encode_failure({FailureKind::plain, what_was_inherited()}));
    } else if (way == "garbage") {
        raw("this is not a frame\n");
    } else if (way == "oversized-chunk") {
        head(200);
        announce(FrameType::chunk, 0xFFFFFFF0u);
        hang();
    } else if (way == "oversized-text") {
        announce(FrameType::failure, 1u << 20);
        hang();
    } else if (way == "exit-before-head") {
        return 3;
    } else if (way == "exit-inside-body") {
        head(200);
        chunk(3);
    } else if (way == "cut-short") {
        head(200);
        announce(FrameType::chunk, 10);
        raw("abc");
    } else if (way == "body-before-head") {
        chunk(3);
        hang();
    } else if (way == "beyond-bound") {
        head(200);
        for (int i = 0; i < 4; ++i)
            chunk(600 << 10);
        frame(FrameType::answer, encode_answer({{200, std::nullopt}, std::nullopt}));
        hang();
    } else if (way == "answer-unlike-head") {
        head(200);
        frame(FrameType::answer, encode_answer({{404, std::nullopt}, std::nullopt}));
    } else if (way == "failure-after-head") {
        head(200);
        frame(FrameType::failure, encode_failure({FailureKind::request, "late"}));
    } else if (way == "failure") {
        frame(FrameType::failure,
              encode_failure({FailureKind::request, "Could not resolve hostname"}));
    }
    return 0;
}
