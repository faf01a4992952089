// brivan-fetch: one HTTP GET for the program's update service, in a process of its own, so
// that the program never maps libcurl and its TLS library. The program starts it for each
// request with one socket as its standard input and output: it reads the request (wire.hpp),
// sends the answer's body in chunks as they arrive and ends with one final frame. It trusts
// nothing but the request, and ends with the program.
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "updater/fetch/transfer.hpp"
#include "updater/fetch/wire.hpp"

namespace {

using namespace platform::updater::fetch;

constexpr int kInput = 0;
constexpr int kOutput = 1;

bool send_failure(FailureKind kind, std::string text) {
    const auto payload = encode_failure({kind, std::move(text)});
    return write_frame(kOutput, FrameType::failure, payload);
}

platform::Result<FetchRequest> read_request() {
    std::uint8_t prefix[kRequestPrefixBytes];
    auto read = read_exactly(kInput, prefix);
    if (!read || !*read)
        return platform::fail("no request came");
    const std::size_t length = TRY(read_request_prefix(prefix));
    std::vector<std::uint8_t> body(length);
    read = read_exactly(kInput, body);
    if (!read || (!*read && length > 0))
        return platform::fail("the request broke off");
    return decode_request(body);
}

int serve() {
    auto request = read_request();
    if (!request) {
        send_failure(FailureKind::plain, request.error().message);
        return 2;
    }
    TransferSink sink;
    sink.on_head = [](const AnswerHead& head) {
        return write_frame(kOutput, FrameType::head, encode_head(head));
    };
    sink.on_body = [](const char* data, std::size_t length) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
        for (std::size_t done = 0; done < length; done += kChunkBytes) {
            const std::size_t piece = std::min(kChunkBytes, length - done);
            if (!write_frame(kOutput, FrameType::chunk, {bytes + done, piece}))
                return false;
        }
        return true;
    };
    const auto outcome = run_transfer(*request, sink);
    // The program stopped reading: nobody is left to tell.
    if (!outcome)
        return 1;
    if (const auto* failure = std::get_if<Failure>(&*outcome))
        return send_failure(failure->kind, failure->text) ? 0 : 1;
    const auto payload = encode_answer(std::get<AnswerEnd>(*outcome));
    return write_frame(kOutput, FrameType::answer, payload) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Ends with the program, even when the program is killed: its socket would tell only at
    // the next write, and a stalled request writes nothing for a while.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Started by hand, or the program already gone before the line above: the parent is
    // not the one that started it.
    const std::string parent = argc == 3 && std::string(argv[1]) == "--parent" ? argv[2] : "";
    if (parent.empty() || std::to_string(getppid()) != parent) {
        std::fprintf(stderr,
                     "brivan-fetch: the program's update service starts this helper itself\n");
        return 2;
    }
    // Nothing but the socket and standard error is of use; the descriptor that the program
    // started this file through is closed too.
    close_range(3, ~0U, 0);
    try {
        return serve();
    } catch (const std::bad_alloc&) {
        send_failure(FailureKind::plain, "out of memory");
        return 1;
    }
}
