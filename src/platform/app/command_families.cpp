/*
 * Makes the framework's command families as services that carry only a name and, for two of them,
 * a page script. They rely on Service's default hooks, so each initialises without error and
 * declines every page command. The families come in a fixed order, and the builder collects page
 * scripts in list order, so the path script comes before the window script.
 */
#include "app/command_families.hpp"

#include "app/builder.hpp"
#include "bridge/scripts.hpp"

namespace platform {
namespace {

class CommandFamily final : public Service {
public:
    CommandFamily(std::string name, std::optional<std::string> script)
        : m_name(std::move(name)), m_script(std::move(script)) {}

    std::string_view name() const override { return m_name; }
    std::optional<std::string> page_script() const override { return m_script; }

private:
    std::string m_name;
    std::optional<std::string> m_script;
};

}  // namespace

std::vector<std::unique_ptr<Service>> make_command_families() {
    std::vector<std::unique_ptr<Service>> families;
    // The script defaults to none, so families added with a name alone give pages no script.
    auto add = [&](std::string name, std::optional<std::string> script = std::nullopt) {
        families.push_back(std::make_unique<CommandFamily>(std::move(name), std::move(script)));
    };
    // The path script carries the separator "/" and the delimiter ":"; the window script the
    // drag regions.
    add("path", std::string(bridge::path_service_script()));
    add("event");
    add("window", std::string(bridge::window_drag_script()));
    add("webview");
    add("app");
    add("resources");
    add("image");
    add("menu");
    add("tray");
    return families;
}

}  // namespace platform
