// The tray icon, shown through the desktop's indicator library (libayatana-appindicator3,
// or libappindicator3), loaded at run time.
//
// What the indicator cannot show. The indicator reports menu activations only, and draws
// the image it is given as it stands. These settings are therefore accepted and ignored, at
// no cost: nothing is stored, nothing is posted to the main thread, and each call succeeds.
//   - TrayBuilder::icon_as_template: the image is never drawn as a monochrome mask.
//   - TrayBuilder::show_menu_on_left_click: the panel decides which click opens the menu.
//   - TrayBuilder::on_tray_icon_event: no click, double click or pointer event on the icon
//     itself is ever reported, so the listener is dropped unread and never called.
//   - TrayBuilder::tooltip and TrayIcon::set_tooltip: the indicator shows no tooltip.
// A back end that shows these would store them and deliver the icon's events to the
// listener; callers set them all the same so that nothing changes for them then.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "ui/menu.hpp"
#include "ui/ui_host.hpp"

namespace platform {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    // Decodes PNG (or any format gdk-pixbuf reads) into 8-bit RGBA.
    static Result<RgbaImage> decode(std::span<const std::uint8_t> encoded);
};

struct TrayIconEvent {
    enum class Kind { click, double_click, enter, move, leave };
    enum class Button { left, right, middle };
    enum class ButtonState { up, down };
    Kind kind = Kind::click;
    Button button = Button::left;
    ButtonState state = ButtonState::up;
    std::string id;
};

class TrayIconImpl;

class TrayIcon {
public:
    const std::string& id() const;
    // Any thread; accepted and ignored (see the top of this file).
    Result<void> set_tooltip(std::optional<std::string> tooltip);
    // The application the icon belongs to; none once it has ended.
    std::optional<UiApp> owner() const;
    // Takes the icon off the panel and removes its image file. Main thread, at clean-up.
    void remove();

    explicit TrayIcon(std::shared_ptr<TrayIconImpl> impl) : m_impl(std::move(impl)) {}
    const std::shared_ptr<TrayIconImpl>& impl() const { return m_impl; }

private:
    std::shared_ptr<TrayIconImpl> m_impl;
};

using TrayEventListener = std::function<void(TrayIcon&, const TrayIconEvent&)>;

class TrayBuilder {
public:
    explicit TrayBuilder(std::string id) : m_id(std::move(id)) {}

    TrayBuilder& icon(RgbaImage image);
    TrayBuilder& menu(Menu menu);
    // Accepted and ignored by the indicator (see the top of this file).
    TrayBuilder& icon_as_template(bool on);
    TrayBuilder& tooltip(std::optional<std::string> text);
    TrayBuilder& show_menu_on_left_click(bool on);
    TrayBuilder& on_tray_icon_event(TrayEventListener listener);

    // Main thread. The application keeps the icon in its tray list; the activations of the
    // menu's entries go to the application the entries were made for.
    Result<TrayIcon> build(const UiApp& app) &&;

private:
    std::string m_id;
    std::optional<RgbaImage> m_icon;
    std::optional<Menu> m_menu;
};

}  // namespace platform
