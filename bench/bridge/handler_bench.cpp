// The shell's side of a page call on its own: the bridge's handling of a private-scheme
// request as the engine hands it over (its headers copied, every check, the grant lookup,
// routing, the answer), in a loop without the engine. Hot caches, so it is the least a call
// costs the shell's main thread; in the engine's run the same work takes several times as
// long, its code and data fetched anew for every call.
//   bench_bridge_handler [calls]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/main_thread.hpp"
#include "bridge/bridge.hpp"
#include "bridge/names.hpp"
#include "answering_host.hpp"

namespace {

using namespace platform;
using namespace platform::bridge;

constexpr const char* kKey = "benchbenchbenchbench";

}  // namespace

int main(int argc, char** argv) {
    // Answers are given at once on the main thread, as in the program.
    mark_main_thread();
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200000;
    auto bridge = Bridge::create(std::make_shared<AnsweringHost>(kKey));
    if (!bridge) {
        std::fprintf(stderr, "%s\n", bridge.error().message.c_str());
        return 1;
    }
    // The headers the engine hands over for invoke('ping') from a service page.
    const Headers headers = {
        {"Origin", "https://localhost:45678"},
        {"Referer", "https://localhost:45678/bench"},
        {"Content-Type", "application/json"},
        {"Accept", "*/*"},
        {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)"},
        {std::string(names::callback_header), "3141592653"},
        {std::string(names::error_header), "2718281828"},
        {std::string(names::key_header), kKey}};
    const std::string uri = std::string(names::private_scheme) + "://localhost/ping";
    unsigned long answered = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        SchemeRequest request{
            .method = "POST",
            .uri = uri,
            .headers = headers,
            .body = {},
            .body_source = [](std::size_t) { return std::optional<Bytes>(Bytes{'{', '}'}); }};
        (*bridge)->handle_scheme_request(std::move(request), "main", [&answered](SchemeResponse response) {
            answered += response.status == 200 ? 1 : 0;
        });
    }
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    if (answered != static_cast<unsigned long>(calls)) {
        std::fprintf(stderr, "only %lu of %d calls were answered with 200\n", answered, calls);
        return 1;
    }
    std::printf("the bridge's handling of a call, hot: %.2f µs (%d calls)\n",
                spent.count() / calls, calls);
    return 0;
}
