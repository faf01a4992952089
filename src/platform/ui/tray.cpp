/*
 * Turns encoded images into RGBA pixels and builds tray icons on top of the indicator library.
 * TrayBuilder only collects an image and a menu. build loads the library, writes the image to a
 * PNG file in a private folder, creates and configures the indicator, registers it on the session
 * bus and hands the icon to the host's tray list. remove undoes that, using the TrayIconImpl that
 * every handle shares.
 */
#include "ui/tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <mutex>

#include "base/gerror.hpp"
#include "base/gobject_ptr.hpp"
#include "base/main_thread.hpp"
#include "ui/indicator_library.hpp"
#include "ui/tray_impl.hpp"

namespace platform {

Result<RgbaImage> RgbaImage::decode(std::span<const std::uint8_t> encoded) {
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    if (!gdk_pixbuf_loader_write(loader.get(), encoded.data(), encoded.size(), &error) ||
        !gdk_pixbuf_loader_close(loader.get(), &error)) {
        return std::unexpected(take_gerror(error, "failed to decode the image"));
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf)
        return fail("failed to decode the image");
    // A pixbuf without alpha is replaced by a copy with an opaque alpha channel, so every pixel is
    // four bytes. One that already has alpha belongs to the loader and is borrowed.
    auto owned = gdk_pixbuf_get_has_alpha(pixbuf)
                     ? GObjectPtr<GdkPixbuf>::borrow(pixbuf)
                     : GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
    GdkPixbuf* rgba = owned.get();

    RgbaImage image;
    image.width = std::uint32_t(gdk_pixbuf_get_width(rgba));
    image.height = std::uint32_t(gdk_pixbuf_get_height(rgba));
    int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    image.rgba.resize(std::size_t(image.width) * image.height * 4);
    // Rows are copied one at a time because the rowstride may exceed width*4. With a 2x2 image,
    // row 1 is read from pixels+stride and written at byte 8 of the 16.
    for (std::uint32_t row = 0; row < image.height; ++row) {
        std::copy_n(pixels + std::size_t(row) * stride, std::size_t(image.width) * 4,
                    image.rgba.begin() + std::ptrdiff_t(std::size_t(row) * image.width * 4));
    }
    return image;
}

const std::string& TrayIcon::id() const {
    return m_impl->id;
}

std::optional<UiApp> TrayIcon::owner() const {
    auto host = m_impl->host.lock();
    // The icon holds the host weakly, so once the application has ended there is no owner.
    if (!host)
        return std::nullopt;
    return UiApp(std::move(host));
}

Result<void> TrayIcon::set_tooltip(std::optional<std::string>) {
    return {};
}

TrayBuilder& TrayBuilder::icon(RgbaImage image) {
    m_icon = std::move(image);
    return *this;
}
TrayBuilder& TrayBuilder::menu(Menu menu) {
    m_menu = std::move(menu);
    return *this;
}
TrayBuilder& TrayBuilder::icon_as_template(bool) {
    return *this;
}
TrayBuilder& TrayBuilder::tooltip(std::optional<std::string>) {
    return *this;
}
TrayBuilder& TrayBuilder::show_menu_on_left_click(bool) {
    return *this;
}
TrayBuilder& TrayBuilder::on_tray_icon_event(TrayEventListener) {
    return *this;
}

namespace {

// The indicator takes its image from a file: write the pixels as PNG into a private folder.
Result<std::string> write_icon_file(const RgbaImage& image, const std::string& id,
                                    const TrayIconFolder& folder) {
    // The pixbuf reads the image's buffer in place, with a row stride of width*4 and no destroy
    // function, so image must outlive it, which holds within this call.
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                 int(image.height), int(image.width * 4), nullptr, nullptr));
    std::string path = (folder.path() / (id + ".png")).string();
    GError* error = nullptr;
    gboolean saved = gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", &error, nullptr);
    if (!saved)
        return std::unexpected(take_gerror(error, "failed to write the tray icon"));
    return path;
}

}  // namespace

Result<TrayIcon> TrayBuilder::build(const UiApp& app) && {
    const IndicatorLibrary* library = TRY(IndicatorLibrary::load());
    NewTrayNeeds needs = app.host().new_tray_needs();

    auto impl = std::make_shared<TrayIconImpl>();
    impl->id = m_id;
    impl->host = app.shared_host();
    impl->menu = m_menu;
    impl->library = library;

    // The indicator's id names its bus object; make it unique to this application.
    std::string indicator_id = needs.package_name + "-" + m_id;
    std::string icon_path;
    if (m_icon) {
        // Named after the program, so that its clean-up of earlier runs' folders in shared
        // places never touches another program's.
        impl->icon_folder = TRY(TrayIconFolder::create(needs.package_name + "-tray-"));
        icon_path = TRY(write_icon_file(*m_icon, m_id, *impl->icon_folder));
    }
    // With package "notes" and id "main", indicator_id is "notes-main". Without an image,
    // icon_path stays empty and the empty string is passed as the icon name.
    impl->indicator = library->indicator_new(indicator_id.c_str(), icon_path.c_str(),
                                             IndicatorLibrary::kCategoryApplicationStatus);
    if (!impl->indicator)
        return fail("failed to create the tray icon");
    if (!icon_path.empty())
        library->set_icon_full(impl->indicator, icon_path.c_str(), m_id.c_str());
    // set_title is the one function load does not require, so it may be null here.
    if (library->set_title)
        library->set_title(impl->indicator, needs.display_name.c_str());
    if (m_menu)
        library->set_menu(impl->indicator, GTK_MENU(m_menu->gtk_menu()));
    // The icon is activated only after its image, title and menu are set.
    library->set_status(impl->indicator, IndicatorLibrary::kStatusActive);
    // The library exports the item on the shared session connection, which the application
    // holds: registrations from that connection name the same owner.
    impl->registration =
        TrayRegistration::start(needs.session_bus, indicator_item_path(indicator_id));

    TrayIcon tray(std::move(impl));
    app.host().add_tray(tray);
    return tray;
}

void TrayIcon::remove() {
    TrayIconImpl& tray = *m_impl;
    // An icon never built or already removed has no indicator, so a second call does nothing.
    if (!tray.indicator || !tray.library)
        return;
    // The bus registration goes first, then the indicator is made passive and its reference
    // dropped.
    tray.registration.reset();
    tray.library->set_status(tray.indicator, IndicatorLibrary::kStatusPassive);
    g_object_unref(tray.indicator);
    tray.indicator = nullptr;
    tray.icon_folder.reset();
}

}  // namespace platform
