// How fast the grant check's two steps run: parsing URLs (the suite's inputs, and an Origin
// header) and matching a parsed URL against the service's origin pattern.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "conformance_data.hpp"
#include "url/origin_pattern.hpp"
#include "url/url.hpp"

using platform::url::Url;

namespace {

// One conformance case, ready to time: the input text and, when the case has a base, that base
// parsed ahead of time so the timed loop parses only the input.
struct SuiteInput {
    std::string input;
    std::optional<Url> base;
};

const std::vector<SuiteInput>& suite_inputs() {
    // Built once, on the first call, by a function-local static, so loading and parsing the JSON
    // stays outside every timed loop.
    static const std::vector<SuiteInput> inputs = [] {
        std::vector<SuiteInput> result;
        for (const auto& c : url_tests::load_conformance("url/urltestdata.json")) {
            // Entries that are not objects carry no input and are skipped.
            if (!c.is_object())
                continue;
            SuiteInput entry{c["input"].get<std::string>(), std::nullopt};
            if (c["base"].is_string()) {
                auto base = Url::parse(c["base"].get<std::string>());
                // A case whose base fails to parse is dropped entirely, because parsing its input
                // without the base would time a different case.
                if (!base)
                    continue;
                entry.base = *base;
            }
            result.push_back(std::move(entry));
        }
        return result;
    }();
    return inputs;
}

void BM_ParseSuiteInputs(benchmark::State& state) {
    const auto& inputs = suite_inputs();
    for (auto _ : state) {
        for (const auto& entry : inputs) {
            // A null base pointer means the input is parsed on its own.
            auto url = Url::parse(entry.input, entry.base ? &*entry.base : nullptr);
            benchmark::DoNotOptimize(url);
        }
    }
    // Items are iterations times the number of inputs, so the reported rate is URLs parsed per
    // second, not passes over the suite.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(inputs.size()));
}
BENCHMARK(BM_ParseSuiteInputs);

void BM_ParseOriginHeader(benchmark::State& state) {
    for (auto _ : state) {
        auto url = Url::parse("https://brivan.app");
        benchmark::DoNotOptimize(url);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseOriginHeader);

const std::vector<Url>& page_urls() {
    static const std::vector<Url> urls = [] {
        std::vector<Url> result;
        for (const char* text :
             {"https://brivan.app/", "https://brivan.app/inbox/42?filter=unread#top",
              "https://brivan.app:8443/x", "http://brivan.app/", "https://evil.test/",
              "https://sub.brivan.app/"}) {
            // The six URLs differ from the pattern in one way each (path with query and fragment,
            // port, scheme, host, subdomain), so both matching and non-matching paths are timed.
            result.push_back(*Url::parse(text));
        }
        return result;
    }();
    return urls;
}

void BM_MatchServiceOriginPattern(benchmark::State& state) {
    // Compiled once, outside the loop, so only matching is timed; compiling has its own benchmark
    // below.
    const auto pattern = platform::url::compile_origin_pattern("https://brivan.app/*");
    const auto& urls = page_urls();
    for (auto _ : state) {
        for (const Url& url : urls) {
            benchmark::DoNotOptimize(platform::url::matches_origin_pattern(*pattern, url));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(urls.size()));
}
BENCHMARK(BM_MatchServiceOriginPattern);

// One page call's whole origin check: parse the Origin header, match it.
void BM_ParseAndMatchOrigin(benchmark::State& state) {
    const auto pattern = platform::url::compile_origin_pattern("https://brivan.app/*");
    for (auto _ : state) {
        // Parsing stays inside the loop so each iteration pays for both steps of one check.
        auto url = Url::parse("https://brivan.app");
        benchmark::DoNotOptimize(platform::url::matches_origin_pattern(*pattern, *url));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAndMatchOrigin);

// A repeated wildcard before a fixed host tail, against hosts whose first label grows: the
// time per match should grow linearly with the host's length.
void BM_MatchRepeatedWildcardHost(benchmark::State& state) {
    const auto pattern =
        platform::url::compile_origin_pattern("https://**.internal.example-company.com");
    // The first host label is range(0) copies of 'a'; for range 8 the host is eight a's followed
    // by the fixed tail.
    auto url = Url::parse("https://" + std::string(static_cast<size_t>(state.range(0)), 'a') +
                          ".internal.example-company.com/");
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::url::matches_origin_pattern(*pattern, *url));
    // Records the label length as N so that Complexity() fits the measured times against it.
    state.SetComplexityN(state.range(0));
}
// Multiplier 8 over 1 to 4096 runs label lengths 1, 8, 64, 512 and 4096.
BENCHMARK(BM_MatchRepeatedWildcardHost)->RangeMultiplier(8)->Range(1, 4096)->Complexity();

void BM_CompileOriginPattern(benchmark::State& state) {
    for (auto _ : state) {
        // Reports time per compile only, since no item count is set.
        auto pattern = platform::url::compile_origin_pattern("https://brivan.app/*");
        benchmark::DoNotOptimize(pattern);
    }
}
BENCHMARK(BM_CompileOriginPattern);

}  // namespace

// Supplies main(), which runs every benchmark registered above.
BENCHMARK_MAIN();
