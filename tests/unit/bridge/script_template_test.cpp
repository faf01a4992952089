#include <gtest/gtest.h>

#include "bridge/script_template.hpp"

namespace {

using platform::bridge::render_script_template;

TEST(ScriptTemplate, TemplateValuesBecomeJsonParseExpressions) {
    const std::string text =
        "k=__TEMPLATE_invoke_key__;os=__TEMPLATE_os_name__;again=__TEMPLATE_invoke_key__";
    auto out = render_script_template(
        text, {{"__TEMPLATE_invoke_key__", R"("ab'c\d")"}, {"__TEMPLATE_os_name__", R"("linux")"}});
    // Every backslash and single quote of the JSON text is escaped once more for the
    // single-quoted JavaScript string, so JSON.parse sees the JSON text unchanged.
    EXPECT_EQ(
        out,
        R"(k=JSON.parse('"ab\'c\\d"');os=JSON.parse('"linux"');again=JSON.parse('"ab\'c\\d"'))");
}

TEST(ScriptTemplate, RawValuesAreInsertedAsTheyStand) {
    auto out =
        render_script_template("a __RAW_fn__ b", {{"__RAW_fn__", R"(function(x){return 'x\n'})"}});
    EXPECT_EQ(out, R"(a function(x){return 'x\n'} b)");
}

TEST(ScriptTemplate, AValueHoldingItsOwnPlaceholderIsNotExpandedAgain) {
    auto out = render_script_template("__RAW_x__", {{"__RAW_x__", "__RAW_x__!"}});
    EXPECT_EQ(out, "__RAW_x__!");
}

TEST(ScriptTemplate, NonStringJsonValues) {
    auto out =
        render_script_template("w=__TEMPLATE_windows__", {{"__TEMPLATE_windows__", "false"}});
    EXPECT_EQ(out, "w=JSON.parse('false')");
}

}  // namespace
