// JSON from the network read with a bound on its nesting, on the stacks that readers run on:
// the main thread's 8 MiB and a small worker stack. Text nested beyond the bound once
// crashed every reader by overflowing the stack while the tree was copied.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "base/json_nesting.hpp"
#include "updater/manifest.hpp"
#include "updater/strict_json.hpp"

namespace {

using namespace platform::updater;
using platform::kMaxJsonNesting;

// Runs `work` to its end on a thread with a stack of `bytes`.
void run_with_stack(std::size_t bytes, const std::function<void()>& work) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto trampoline = [](void* fn) -> void* {
        (*static_cast<const std::function<void()>*>(fn))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&work)),
              0);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// A manifest whose ignored member "deep" nests `levels` arrays and objects below the
// manifest object itself, followed by more members, about `padding` bytes of them.
std::string manifest_with_deep_member(std::size_t levels, std::size_t padding = 0) {
    std::string deep;
    for (std::size_t i = 0; i < levels; ++i)
        deep += i % 2 ? "{\"k\":" : "[";
    deep += "1";
    for (std::size_t i = levels; i-- > 0;)
        deep += i % 2 ? "}" : "]";
    std::string text = R"({"deep": )" + deep;
    for (std::size_t i = 0; text.size() < padding || i < 3; ++i)
        text += ", \"extra" + std::to_string(i) + "\": [\"" + std::string(100, 'x') + "\"]";
    return text + R"(, "version": "1.4.0", "url": "https://e.example/a", "signature": "s"})";
}

constexpr std::size_t kSmallStack = 256 * 1024;

TEST(StrictJsonNesting, AtTheBoundTheManifestIsReadAndCopiedOnAnyStack) {
    // The manifest object is level 1, so its member may nest one level less than the bound.
    const std::string text = manifest_with_deep_member(kMaxJsonNesting - 1, 200 * 1024);
    auto read = [&] {
        auto json = parse_json_keeping_duplicates(text);
        ASSERT_TRUE(json) << json.error().message;
        const nlohmann::ordered_json copy = *json;  // as the release record keeps it
        EXPECT_EQ(copy.size(), json->size());
        auto manifest = read_update_manifest(copy);
        ASSERT_TRUE(manifest) << manifest.error().message;
        EXPECT_EQ(manifest->version.to_string(), "1.4.0");
    };
    read();
    run_with_stack(kSmallStack, read);
}

TEST(StrictJsonNesting, BeyondTheBoundTheTextIsRefusedOnAnyStack) {
    struct Case {
        std::string name;
        std::string text;
        std::string error;
    } cases[] = {
        {"one level too deep", manifest_with_deep_member(kMaxJsonNesting),
         "JSON nested deeper than 128 levels at byte "},
        {"100,000 levels, then more members", manifest_with_deep_member(100'000, 200 * 1024),
         "JSON nested deeper than 128 levels at byte "},
        {"a bare array", std::string(kMaxJsonNesting + 1, '['),
         "JSON nested deeper than 128 levels at byte 128"},
    };
    for (const auto& c : cases) {
        auto read = [&] {
            auto json = parse_json_keeping_duplicates(c.text);
            ASSERT_FALSE(json) << c.name;
            EXPECT_TRUE(json.error().message.starts_with(c.error)) << json.error().message;
        };
        read();
        run_with_stack(kSmallStack, read);
    }
}

TEST(StrictJsonNesting, DuplicatesAreStillRefusedAtDepth) {
    const std::string deep = manifest_with_deep_member(kMaxJsonNesting - 1);
    auto json =
        parse_json_keeping_duplicates(deep.substr(0, deep.size() - 1) + R"(, "version": "1.5.0"})");
    ASSERT_TRUE(json) << json.error().message;
    auto manifest = read_update_manifest(*json);
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error().message, "duplicate field `version`");
}

TEST(JsonNesting, OnlyBracketsOutsideStringsCount) {
    struct Case {
        std::string text;
        std::size_t limit;
        bool accepted;
    } cases[] = {
        {R"(["[[[[", "{{{{"])", 1, true},   {R"(["\"[[[", "\\", [])", 1, false},
        {R"({"a": {"b": []}})", 3, true},   {R"({"a": {"b": []}})", 2, false},
        {R"([[]] [[]])", 2, true},          {R"(]]]] [[[)", 2, false},
        {R"("unterminated [[[[)", 1, true}, {"", 1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::check_json_nesting(c.text, c.limit).has_value(), c.accepted) << c.text;
}

}  // namespace
