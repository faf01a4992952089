// The system opener: the "opener" service and its open_url, which hands a URL to the first
// desktop handler program that starts ("xdg-open", "gio open", "gnome-open", "kde-open";
// under WSL PowerShell first). Any thread; returns once a handler has started, without
// waiting for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/service.hpp"

namespace platform {

// The error of the last attempt when no program starts.
Result<void> open_url(std::string_view url);

// What the opener service puts into the app's state.
class Opener {
public:
    Result<void> open_url(std::string_view url) const { return platform::open_url(url); }
};

}  // namespace platform

namespace platform::services {

// Its page script turns clicks on outside links into bridge calls.
class OpenerService final : public Service {
public:
    OpenerService();

    std::string_view name() const override { return "opener"; }
    std::optional<std::string> page_script() const override { return m_page_script; }
    Result<void> initialize(App& app, const nlohmann::ordered_json& settings) override;

private:
    std::optional<std::string> m_page_script;
};

}  // namespace platform::services
