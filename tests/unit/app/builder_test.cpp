/*
 * These tests check two things about Builder. Services are kept one per name: registering a name
 * again removes the earlier service and appends the new one at the end. Each created Builder also
 * gets its own 20-character invoke key, rendered into its command script with no template
 * placeholders left.
 */
#include <gtest/gtest.h>

#include "app/builder.hpp"
#include "app/service.hpp"

namespace {

// The tag tells a replacing service apart from the one it replaced under the same name.
class NamedService final : public platform::Service {
public:
    NamedService(std::string name, int tag) : m_name(std::move(name)), m_tag(tag) {}
    std::string_view name() const override { return m_name; }
    int tag() const { return m_tag; }

private:
    std::string m_name;
    int m_tag;
};

std::vector<std::pair<std::string, int>> listing(const platform::Builder& builder) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& service : builder.services()) {
        // This cast holds only because every service registered in these tests is a NamedService.
        out.emplace_back(std::string(service->name()),
                         static_cast<const NamedService&>(*service).tag());
    }
    return out;
}

TEST(Builder, ServicesAreUniqueByNameAndAReplacementGoesLast) {
    auto builder = platform::Builder::create();
    ASSERT_TRUE(builder);
    builder->register_service(std::make_unique<NamedService>("a", 1))
        .register_service(std::make_unique<NamedService>("b", 2))
        .register_service(std::make_unique<NamedService>("c", 3))
        .register_service(std::make_unique<NamedService>("a", 4));
    using Listing = std::vector<std::pair<std::string, int>>;
    // "a" was registered first with tag 1, then again with tag 4. The list keeps a single "a" with
    // tag 4, after "b" and "c".
    EXPECT_EQ(listing(*builder), (Listing{{"b", 2}, {"c", 3}, {"a", 4}}));
}

TEST(Builder, EachBuilderHasAFreshKeyInItsRenderedScript) {
    auto first = platform::Builder::create();
    auto second = platform::Builder::create();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->invoke_key().size(), 20u);
    EXPECT_NE(first->invoke_key(), second->invoke_key());
    // The key is in the script once rendered, inside JSON.parse, and no placeholder is left.
    const std::string& script = first->command_script();
    // The search text puts the key right after JSON.parse(' and a double quote, so the key must
    // open a quoted JSON string.
    EXPECT_NE(script.find("JSON.parse('\"" + first->invoke_key()), std::string::npos);
    EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
    EXPECT_EQ(script.find("__RAW_"), std::string::npos);
}

}  // namespace
