// A stand-in for the application behind ui/: it keeps windows and trays in plain lists and
// records the menu activations it hears. Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ui/tray.hpp"
#include "ui/ui_host.hpp"

namespace platform::testing {

// Windows are kept in a map keyed by label, and trays and activations in plain vectors.
class FakeUiHost final : public UiHost {
public:
    std::vector<std::string> activations;

    // Returns false and keeps the first window when the label is already present.
    bool add_window(const Window& window) override {
        return m_windows.emplace(window.label(), window).second;
    }
    std::optional<Window> find_window(std::string_view label) override {
        auto it = m_windows.find(std::string(label));
        if (it == m_windows.end())
            return std::nullopt;
        return it->second;
    }
    std::vector<Window> windows() override {
        std::vector<Window> all;
        // The map's key order makes windows() list windows sorted by label.
        for (const auto& [label, window] : m_windows)
            all.push_back(window);
        return all;
    }
    void add_tray(const TrayIcon& tray) override { m_trays.push_back(tray); }
    void menu_item_activated(const std::string& id) override { activations.push_back(id); }

    NewWindowNeeds new_window_needs() override { return {}; }
    // Always fails, so code that needs a web context reports an error under this host.
    Result<WebKitWebContext*> web_context() override { return fail("no web context here"); }
    NewTrayNeeds new_tray_needs() override { return {"fake", "Fake", nullptr}; }

    void window_created(Window&) override {}
    void window_event(Window&, const WindowEvent&) override {}
    // Removing by label means find_window no longer returns a window once it is gone.
    void window_gone(const Window& window) override { m_windows.erase(window.label()); }
    // Every navigation is allowed, whatever the URL.
    bool navigation_allowed(Window&, const url::Url&) override { return true; }
    void page_loaded(Window&, const url::Url&) override {}

private:
    std::map<std::string, Window> m_windows;
    std::vector<TrayIcon> m_trays;
};

}  // namespace platform::testing
