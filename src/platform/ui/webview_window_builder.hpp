// Builds a web-view window: one GTK window with one web view, both under one label.
// Main thread only.
#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"
#include "ui/ui_host.hpp"
#include "ui/webview_policies.hpp"
#include "ui/window.hpp"
#include "url/url.hpp"

namespace platform {

enum class Visibility { hidden, shown };

class WebViewWindowBuilder {
public:
    WebViewWindowBuilder(UiApp app, std::string label, url::Url url);

    WebViewWindowBuilder& title(std::string title);
    WebViewWindowBuilder& inner_size(double width, double height);      // logical pixels
    WebViewWindowBuilder& min_inner_size(double width, double height);  // logical pixels
    WebViewWindowBuilder& visible(Visibility visibility);
    // Accepted and ignored (see ui/webview_policies.hpp).
    WebViewWindowBuilder& background_throttling(BackgroundThrottling policy);
    WebViewWindowBuilder& policies(WebViewPolicies policies);

    // The application keeps the window; it can then be found by its label.
    Result<Window> build() &&;

private:
    UiApp m_app;
    std::string m_label;
    url::Url m_url;
    std::string m_title;
    double m_width = 800, m_height = 600;
    std::optional<std::pair<double, double>> m_min_size;
    Visibility m_visibility = Visibility::shown;
    WebViewPolicies m_policies;
};

}  // namespace platform
