#include "packaging_writer.hpp"

#include <algorithm>
#include <regex>
#include <set>

#include "assets.hpp"

namespace generator {
namespace {

namespace fs = std::filesystem;

// A Debian package name; it is also the executable's file name and the icon name, so it must
// be a plain word that needs no quoting in a launcher entry's Exec line.
bool is_package_name(const std::string& name) {
    static const std::regex form("[a-z0-9][a-z0-9+.-]+");
    return std::regex_match(name, form);
}

// The launcher entry's file name is the product name followed by ".desktop"; the launcher
// badge addresses the entry by that name, so the name must be usable as a file name.
bool is_entry_name(const std::string& name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos;
}

// A launcher entry's values are single lines; a line break or a backslash in the product
// name or the description would need escapes that no launcher shows well, so it is refused.
bool is_entry_text(const std::string& text) {
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
        return c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

std::string cmake_quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"' || c == '$' || c == ';')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// GTK names a window's X class after the program name with its first letter in capitals;
// the desktop matches the running window to its launcher entry by that class.
std::string window_class(const std::string& program) {
    std::string name = program;
    if (!name.empty() && name.front() >= 'a' && name.front() <= 'z')
        name.front() = static_cast<char>(name.front() - 'a' + 'A');
    return name;
}

std::string desktop_entry(const AppConfigData& config) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.4\n"
           "Name=" +
           config.product_name +
           "\n"
           "Comment=" +
           config.description +
           "\n"
           "Exec=" +
           config.package_name +
           "\n"
           "Icon=" +
           config.package_name +
           "\n"
           "Terminal=false\n"
           "Categories=Network;\n"
           "StartupWMClass=" +
           window_class(config.package_name) + "\n";
}

// The icon list holds other systems' formats too; a Linux desktop takes the square PNGs,
// named "<n>x<n>.png" or "<n>x<n>@<scale>x.png" (n times scale pixels on a side).
Result<std::vector<PackagingFile>> icon_files(const AppConfigData& config,
                                              const fs::path& project_dir) {
    static const std::regex png_name(R"(([0-9]+)x([0-9]+)(@([0-9]+)x)?\.png)");
    std::vector<PackagingFile> files;
    std::set<unsigned long> sizes;
    for (const std::string& icon : config.bundle.icons) {
        const std::string name = fs::path(icon).filename().string();
        std::smatch parts;
        if (fs::path(icon).extension() != ".png")
            continue;
        if (!std::regex_match(name, parts, png_name) || parts[1] != parts[2]) {
            return platform::fail(icon + ": a PNG icon is named <n>x<n>.png or <n>x<n>@<k>x.png");
        }
        const unsigned long scale = parts[4].matched ? std::stoul(parts[4]) : 1;
        const unsigned long size = std::stoul(parts[1]) * scale;
        const fs::path file = project_dir / icon;
        const RgbaImage image = TRY(decode_icon(file));
        if (image.width != size || image.height != size) {
            return platform::fail(icon + ": expected " + std::to_string(size) + " x " +
                                  std::to_string(size) + " pixels, found " +
                                  std::to_string(image.width) + " x " +
                                  std::to_string(image.height));
        }
        if (!sizes.insert(size).second) {
            return platform::fail(icon + ": a second icon of " + std::to_string(size) + " x " +
                                  std::to_string(size) + " pixels");
        }
        const std::vector<std::uint8_t> bytes = TRY(read_file(file));
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        files.push_back(
            {fs::path("share/icons/hicolor") / folder / "apps" / (config.package_name + ".png"),
             std::string(bytes.begin(), bytes.end())});
    }
    if (files.empty())
        return platform::fail("bundle.icons: no PNG icon for the launcher");
    return files;
}

std::string cmake_values(const AppConfigData& config, const std::string& entry_name) {
    const std::pair<const char*, const std::string*> values[] = {
        {"BRIVAN_PRODUCT_NAME", &config.product_name},
        {"BRIVAN_PACKAGE_NAME", &config.package_name},
        {"BRIVAN_VERSION", &config.version},
        {"BRIVAN_LINUX_RELEASE", &config.bundle.linux_release},
        {"BRIVAN_AUTHORS", &config.authors},
        {"BRIVAN_DESCRIPTION", &config.description},
        {"BRIVAN_IDENTIFIER", &config.identifier},
        {"BRIVAN_DESKTOP_ENTRY", &entry_name},
    };
    std::string text = "# Generated from the application's configuration file; do not edit.\n";
    for (const auto& [name, value] : values)
        text += "set(" + std::string(name) + " " + cmake_quoted(*value) + ")\n";
    return text;
}

}  // namespace

Result<std::vector<PackagingFile>> packaging_files(const AppConfigData& config,
                                                   const fs::path& project_dir) {
    if (!is_package_name(config.package_name)) {
        return platform::fail("package.name: \"" + config.package_name +
                              "\" is not a package name (lower-case letters, digits, + - .)");
    }
    if (!is_entry_name(config.product_name)) {
        return platform::fail("productName: \"" + config.product_name +
                              "\" cannot name the launcher entry's file");
    }
    for (const auto& [key, text] : {std::pair{"productName", &config.product_name},
                                    std::pair{"package.description", &config.description}}) {
        if (!is_entry_text(*text)) {
            return platform::fail(std::string(key) +
                                  ": a launcher entry takes one line of text without "
                                  "backslashes");
        }
    }
    const std::string entry_name = config.product_name + ".desktop";
    std::vector<PackagingFile> files = TRY(icon_files(config, project_dir));
    files.push_back({fs::path("share/applications") / entry_name, desktop_entry(config)});
    // Last: the packaging step reads this file, so it appears only with everything else.
    files.push_back({"packaging.cmake", cmake_values(config, entry_name)});
    return files;
}

}  // namespace generator
