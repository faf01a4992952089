/*
 * Reads and validates the Windows installer options of the updater section. Each FieldName pairs a
 * camelCase name with a kebab-case alternative for collect_fields, and only the fields present are
 * read; the rest keep their defaults.
 */
#include "updater/other_systems_settings.hpp"

#include <array>

#include "updater/strict_json.hpp"

namespace platform::updater {
namespace {

using Json = nlohmann::ordered_json;

Result<WindowsInstallMode> read_install_mode(const Json& value) {
    static constexpr std::array<std::pair<std::string_view, WindowsInstallMode>, 3> modes{{
        {"basicUi", WindowsInstallMode::basic_ui},
        {"quiet", WindowsInstallMode::quiet},
        {"passive", WindowsInstallMode::passive},
    }};
    // Names match exactly against the three texts, so "Quiet" or "basic_ui" fail with the list of
    // accepted names.
    auto by_name = [](std::string_view name) -> Result<WindowsInstallMode> {
        for (const auto& [text, mode] : modes)
            if (name == text)
                return mode;
        return fail("unknown variant `" + std::string(name) +
                    "`, expected one of `basicUi`, `quiet`, `passive`");
    };
    if (value.is_string())
        return by_name(value.get_ref<const std::string&>());
    // The same choice written as an object of one key whose value is null.
    if (value.is_object() && value.size() == 1) {
        const auto only = value.begin();
        // {"quiet": 1} is refused as not a unit variant before its key is looked at.
        if (!only.value().is_null())
            return std::unexpected(invalid_type(only.value(), "unit variant"));
        return by_name(only.key());
    }
    return std::unexpected(invalid_type(value, "enum WindowsInstallMode"));
}

}  // namespace

Result<WindowsUpdaterSettings> read_windows_updater_settings(const Json& value) {
    static constexpr std::array<FieldName, 2> names{{
        {"installMode", "install-mode"},
        {"installerArgs", "installer-args"},
    }};
    const auto fields = TRY(collect_fields(value, names));
    WindowsUpdaterSettings out;
    // fields[i] holds the value found for names[i], if any; a missing installMode leaves passive.
    if (fields[0])
        out.install_mode = TRY(read_install_mode(*fields[0]));
    if (fields[1])
        out.installer_args = TRY(read_string_array(*fields[1]));
    return out;
}


}  // namespace platform::updater
