// The context generator's reader of a capability file, on any file, against the project's own
// command list and permission manifests: every outcome is a value, with and without the
// development origin.
#include <filesystem>
#include <vector>

#include "memory_file.hpp"
#include "permission_model.hpp"

namespace {

namespace fs = std::filesystem;

// The command list and every permission manifest of the source tree, as the build reads them.
generator::PermissionTables project_tables() {
    const fs::path source(BRIVAN_SOURCE_DIR);
    generator::PermissionTables tables;
    auto app = generator::read_app_commands(source / "config/commands.json");
    fuzz::require(app.has_value(), "the command list reads");
    tables.manifests.emplace(app->name, std::move(*app));
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(source / "src/platform")) {
        if (entry.path().parent_path().filename() == "permissions" &&
            entry.path().extension() == ".json")
            files.push_back(entry.path());
    }
    for (const fs::path& file : files) {
        auto manifest = generator::read_manifest(file);
        fuzz::require(manifest.has_value(), "a permission manifest reads");
        tables.manifests.emplace(manifest->name, std::move(*manifest));
    }
    return tables;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file("capability.json");
    static generator::PermissionTables tables = project_tables();
    const std::vector<fs::path> files{file.hold(data, size)};
    for (bool development_origin : {false, true}) {
        (void)generator::read_capabilities(files, {"brivan.app", development_origin}, tables);
        tables.allowed.clear();
        tables.denied.clear();
    }
    return 0;
}
