// The scripts as compiled in: every shared name filled in, the builder's placeholders in
// place, and the per-web-view parts written safely.
#include <gtest/gtest.h>

#include <regex>

#include "bridge/names.hpp"
#include "bridge/scripts.hpp"

namespace {

using namespace platform::bridge;

// Gathers every compiled-in script and checks that the build replaced each @NAME@ marker. It then
// checks that the shared names from names.hpp appear in the scripts that use them, so a script and
// the native side cannot drift apart.
TEST(Scripts, EveryNameIsFilledIn) {
    const std::vector<std::string_view> all = {
        message_script(),          message_relay_script(),        bootstrap_script(),
        command_script_template(), message_encoding_function(),   path_service_script(),
        window_drag_script(),      notification_service_script(), opener_service_script()};
    // A marker is an at sign, one or more upper-case letters or underscores, and an at sign; any
    // match is a substitution the build left undone.
    const std::regex leftover("@[A-Z_]+@");
    for (std::string_view script : all) {
        // Only the first 80 characters are printed, which is enough to tell which of the nine
        // scripts failed.
        EXPECT_FALSE(std::regex_search(std::string(script), leftover)) << script.substr(0, 80);
    }
    EXPECT_NE(bootstrap_script().find(names::bridge_global), std::string_view::npos);
    EXPECT_NE(command_script_template().find(names::key_header), std::string_view::npos);
    EXPECT_NE(window_drag_script().find(names::drag_region_attribute), std::string_view::npos);
    EXPECT_NE(message_relay_script().find(names::script_world), std::string_view::npos);
}

// The command template must still hold the builder's placeholders, because render_script_template
// fills them for each web view at run time. The notification script likewise keeps its own
// __TEMPLATE_windows__ placeholder.
TEST(Scripts, TheBuilderPlaceholdersAreInTheCommandTemplate) {
    for (std::string_view placeholder :
         {"__RAW_process_ipc_message_fn__", "__TEMPLATE_os_name__",
          "__TEMPLATE_fetch_channel_data_command__", "__TEMPLATE_invoke_key__"}) {
        EXPECT_NE(command_script_template().find(placeholder), std::string_view::npos)
            << placeholder;
    }
    EXPECT_NE(notification_service_script().find("__TEMPLATE_windows__"), std::string_view::npos);
    EXPECT_EQ(channel_fetch_command(), names::channel_fetch_command);
}

// bridge_scripts returns exactly four scripts in a fixed order: the message script, the bootstrap,
// a labels script and the initialization script. Each label is written as a JSON string, so a
// quote or a newline in a label stays inside its literal.
TEST(Scripts, BridgeScriptsComeInOrderWithTheLabelsAsJsonStrings) {
    auto scripts = bridge_scripts({"main", "view \"one\"\n"}, "/*command*/", FreezePrototype::off);
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[0], message_script());
    EXPECT_EQ(scripts[1], bootstrap_script());
    EXPECT_NE(scripts[2].find(R"(label: "main")"), std::string::npos);
    EXPECT_NE(scripts[2].find(R"(label: "view \"one\"\n")"), std::string::npos);
    const std::string& init = scripts[3];
    EXPECT_EQ(init.find("Object.freeze(Object.prototype)"), std::string::npos);
    // Inside the initialization script the parts come in this order: the brownfield pattern, the
    // command text passed in, the core code (marked by 'transformCallback'), then the event
    // global. Each position must be greater than the one before, and the last must be found.
    const std::size_t pattern = init.find("brownfield");
    const std::size_t command = init.find("/*command*/");
    const std::size_t core = init.find("'transformCallback'");
    const std::size_t events = init.find(names::event_global);
    EXPECT_LT(pattern, command);
    EXPECT_LT(command, core);
    EXPECT_LT(core, events);
    EXPECT_NE(events, std::string::npos);

    // With FreezePrototype::on, the freeze of Object.prototype is written before the brownfield
    // pattern, so it precedes everything else in the script. With off, as above, the freeze is
    // absent.
    auto frozen = initialization_script("", FreezePrototype::on);
    EXPECT_LT(frozen.find("Object.freeze(Object.prototype)"), frozen.find("brownfield"));
}

}  // namespace
