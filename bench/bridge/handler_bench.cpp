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
#include "bridge/bridge_host.hpp"
#include "bridge/names.hpp"

namespace {

using namespace platform;
using namespace platform::bridge;

constexpr const char* kKey = "benchbenchbenchbench";

// Grants every call and answers each at once with null, as the round-trip bench's host.
class AnsweringHost : public BridgeHost {
public:
    AnsweringHost() {
        acl::CommandGrant grant;
        grant.window_globs.push_back(*acl::Glob::compile("*"));
        m_grants.push_back(std::move(grant));
    }
    const std::string& invoke_key() const override { return m_key; }
    std::optional<std::string> window_label_of(std::string_view) override { return "main"; }
    bool is_registered_scheme(std::string_view) override { return false; }
    GrantAnswer find_grants(std::string_view, std::string_view, std::string_view,
                            const acl::PageOrigin&) override {
        return {m_grants, true};
    }
    bool dispatch_app_command(Invocation& call) override {
        call.resolver.resolve(nullptr);
        return true;
    }
    ServiceDispatch dispatch_service_command(std::string_view, Invocation&) override {
        return ServiceDispatch::not_found;
    }
    std::optional<std::vector<std::uint8_t>> local_file(std::string_view) override {
        return std::nullopt;
    }

private:
    std::string m_key = kKey;
    std::vector<acl::CommandGrant> m_grants;
};

}  // namespace

int main(int argc, char** argv) {
    // Answers are given at once on the main thread, as in the program.
    mark_main_thread();
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200000;
    auto bridge = Bridge::create(std::make_shared<AnsweringHost>());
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
        (*bridge)->handle_scheme_request(request, "main", [&answered](SchemeResponse response) {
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
