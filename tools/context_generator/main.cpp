// brivan_context_generator: turns the application's configuration file, its capability
// files, the permission data of the framework and the services, the front-end folder and the
// window icon into the C++ tables of one build variant. Any fault in what it reads stops it
// with one message naming the file and the entry, and it writes nothing then.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "context_writer.hpp"
#include "packaging_writer.hpp"

namespace {

using generator::Result;
namespace fs = std::filesystem;

// Printed only when the error message is exactly "missing options". Every other error shows just
// its own message.
constexpr std::string_view kUsage =
    "usage: brivan_context_generator --app-config FILE --commands FILE --capabilities DIR\n"
    "       --manifest FILE... --window-icon FILE --service-url URL [--pubkey-file FILE]\n"
    "       --dev-origin ON|OFF --output-dir DIR [--packaging-dir DIR --project-dir DIR]\n";

// Filled by parse_options; an empty path or URL counts as not given, which is how the
// required-option check below works.
struct Options {
    fs::path app_config;
    fs::path commands;
    fs::path capabilities;
    std::vector<fs::path> manifests;
    fs::path window_icon;
    std::string service_url;
    std::optional<fs::path> pubkey_file;
    // Becomes true only for one of the "on" spellings of --dev-origin, which must be given either
    // way.
    bool development_origin = false;
    fs::path output_dir;
    // Where the launcher entry, the icons and the package's values go; the icon paths of
    // the configuration are read against the project folder.
    std::optional<fs::path> packaging_dir;
    // Required only together with packaging_dir; otherwise it may stay empty.
    fs::path project_dir;
};

// Arguments are taken in pairs: each name takes the next argument as its value, even one that
// starts with "--". A repeated option overwrites the earlier value, except --manifest, which
// appends. Parsing stops at the first unknown name.
Result<Options> parse_options(int argc, char** argv) {
    Options options;
    bool dev_origin_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // A name at the end of argv, e.g. a trailing "--output-dir", fails here before argv[++i]
        // could read past argc.
        if (i + 1 >= argc) {
            return platform::fail("the option " + name + " needs a value");
        }
        const std::string value = argv[++i];
        if (name == "--app-config") {
            options.app_config = value;
        } else if (name == "--commands") {
            options.commands = value;
        } else if (name == "--capabilities") {
            options.capabilities = value;
        } else if (name == "--manifest") {
            options.manifests.emplace_back(value);
        } else if (name == "--window-icon") {
            options.window_icon = value;
        } else if (name == "--service-url") {
            options.service_url = value;
        } else if (name == "--pubkey-file") {
            // An empty value leaves pubkey_file unset, so an empty build variable means no key.
            if (!value.empty())
                options.pubkey_file = value;
        } else if (name == "--dev-origin") {
            // CMake's spellings of a switch.
            static const std::vector<std::string> on = {"ON", "on", "1", "TRUE", "true", "YES"};
            // The empty string counts as off, so an unset variable passed as the value leaves
            // development_origin false.
            static const std::vector<std::string> off = {"OFF",   "off", "0", "FALSE",
                                                         "false", "NO",  ""};
            // The match is case-sensitive: "On" or "Yes" is in neither list and fails below.
            if (std::find(on.begin(), on.end(), value) != on.end()) {
                options.development_origin = true;
            } else if (std::find(off.begin(), off.end(), value) == off.end()) {
                return platform::fail("--dev-origin takes ON or OFF, not \"" + value + "\"");
            }
            // Set for both on and off, so the presence check below passes either way.
            dev_origin_given = true;
        } else if (name == "--output-dir") {
            options.output_dir = value;
        } else if (name == "--packaging-dir") {
            options.packaging_dir = value;
        } else if (name == "--project-dir") {
            options.project_dir = value;
        } else {
            return platform::fail("unknown option " + name);
        }
    }
    // Only checks that the values are non-empty; whether the files exist is left to the readers.
    // --manifest may be absent.
    if (options.app_config.empty() || options.commands.empty() || options.capabilities.empty() ||
        options.window_icon.empty() || options.service_url.empty() || options.output_dir.empty() ||
        !dev_origin_given) {
        return platform::fail("missing options");
    }
    // packaging_files reads the configuration's icon paths against project_dir.
    if (options.packaging_dir && options.project_dir.empty()) {
        return platform::fail("--packaging-dir needs --project-dir");
    }
    return options;
}

// Writes through a temporary file and a rename, so that an interrupted run never leaves a
// half-written source behind; an unchanged file is left alone so nothing rebuilds needlessly.
Result<void> write_if_changed(const fs::path& file, const std::string& text) {
    {
        // A missing or unreadable target opens as false and falls through to writing.
        std::ifstream existing(file, std::ios::binary);
        if (existing) {
            std::string old((std::istreambuf_iterator<char>(existing)),
                            std::istreambuf_iterator<char>());
            // Identical bytes return at once, so the file's modification time stays as it was.
            if (old == text)
                return {};
        }
    }
    // The temporary is placed beside the target, so the rename stays within one folder.
    const fs::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // A failed flush covers both a file that could not be opened and a write that failed. The
        // stream closes at the end of the block, before the rename.
        if (!out.flush()) {
            return platform::fail(temporary.string() + ": cannot be written");
        }
    }
    std::error_code error;
    // The rename replaces any existing target. On failure the temporary is removed, so no ".tmp"
    // is left beside it.
    fs::rename(temporary, file, error);
    if (error) {
        fs::remove(temporary, error);
        return platform::fail(file.string() + ": cannot be written");
    }
    return {};
}

// Only regular ".json" files directly in the folder are taken, not subfolders. Sorting fixes the
// reading order, which sets the order in which grants are appended.
Result<std::vector<fs::path>> capability_files(const fs::path& folder) {
    std::error_code error;
    std::vector<fs::path> files;
    // The error_code forms end the loop on a read failure, and that failure is reported below
    // instead of being thrown.
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file() && it->path().extension() == ".json") {
            files.push_back(it->path());
        }
    }
    if (error) {
        return platform::fail(folder.string() +
                              ": the capability folder cannot be read: " + error.message());
    }
    if (files.empty()) {
        return platform::fail(folder.string() + ": no capability file (*.json)");
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The service URL is parsed first, because both the configuration and the capabilities use its
// host. The application's command manifest goes into the map before the --manifest files, and the
// capabilities are read after every manifest, since they look up the application manifest.
Result<generator::ContextInputs> read_inputs(const Options& options) {
    generator::ContextInputs inputs;
    inputs.service = TRY(generator::parse_service_url(options.service_url));
    std::optional<std::string> pubkey;
    if (options.pubkey_file) {
        pubkey = TRY(generator::base64_of_file(*options.pubkey_file));
    }
    inputs.config = TRY(generator::read_app_config(options.app_config, inputs.service, pubkey));

    auto& manifests = inputs.tables.manifests;
    auto app = TRY(generator::read_app_commands(options.commands));
    // The application manifest always carries kAppManifestName, which read_manifest refuses, so no
    // --manifest can collide with it.
    manifests.emplace(app.name, std::move(app));
    for (const fs::path& file : options.manifests) {
        auto manifest = TRY(generator::read_manifest(file));
        const std::string name = manifest.name;
        // The message names the later file and the file of the earlier definition.
        if (auto earlier = manifests.find(name); earlier != manifests.end()) {
            return platform::fail(file.string() + ": name: duplicate identifier: the manifest \"" +
                                  name + "\" is also defined in " + earlier->second.file);
        }
        manifests.emplace(name, std::move(manifest));
    }
    // Runs after every manifest is in the map, because a default member may name another
    // manifest's group.
    TRY_VOID(generator::check_default_groups(manifests));
    const std::vector<fs::path> capabilities = TRY(capability_files(options.capabilities));
    TRY_VOID(generator::read_capabilities(capabilities,
                                          {inputs.service.host, options.development_origin},
                                          inputs.tables));

    // The front-end folder is relative to the configuration file's folder: "app/brivan.json" with
    // "dist" gives "app/dist".
    const fs::path frontend = options.app_config.parent_path() / inputs.config.frontend_dir;
    inputs.files = TRY(generator::read_frontend(frontend));
    if (inputs.files.empty()) {
        return platform::fail(frontend.string() + ": the front-end folder holds no file");
    }
    inputs.window_icon = TRY(generator::decode_icon(options.window_icon));
    // The window icon must be exactly 32 x 32; its size is checked after decoding.
    if (inputs.window_icon.width != 32 || inputs.window_icon.height != 32) {
        return platform::fail(options.window_icon.string() +
                              ": the window icon must be 32 x 32, not " +
                              std::to_string(inputs.window_icon.width) + " x " +
                              std::to_string(inputs.window_icon.height));
    }
    return inputs;
}

// Writes the packaging files and removes any other file of an earlier run (a renamed product
// must not leave its old launcher entry to be installed beside the new one).
Result<void> write_packaging(const fs::path& folder,
                             const std::vector<generator::PackagingFile>& files) {
    std::error_code error;
    std::vector<fs::path> written;
    for (const generator::PackagingFile& file : files) {
        const fs::path path = folder / file.path;
        // Creates nested folders such as "share/icons/hicolor/64x64/apps" under `folder`.
        fs::create_directories(path.parent_path(), error);
        if (error) {
            return platform::fail(path.parent_path().string() + ": cannot be created");
        }
        TRY_VOID(write_if_changed(path, file.bytes));
        written.push_back(path);
    }
    // Stale files are gathered during the walk and removed after it, so the walk never runs over a
    // folder it is changing.
    std::vector<fs::path> stale;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file() &&
            std::find(written.begin(), written.end(), it->path()) == written.end())
            stale.push_back(it->path());
    }
    for (const fs::path& path : stale)
        fs::remove(path, error);
    return {};
}

// The packaging files are computed before anything is created, so a bad package name or icon also
// writes nothing. The packaging output comes last.
Result<void> run(int argc, char** argv) {
    const Options options = TRY(parse_options(argc, argv));
    const generator::ContextInputs inputs = TRY(read_inputs(options));
    // Everything is read and checked before the first file is written.
    std::vector<generator::PackagingFile> packaging;
    if (options.packaging_dir) {
        packaging = TRY(generator::packaging_files(inputs.config, options.project_dir));
    }
    std::error_code error;
    fs::create_directories(options.output_dir, error);
    if (error) {
        return platform::fail(options.output_dir.string() + ": cannot be created");
    }
    TRY_VOID(write_if_changed(options.output_dir / "app_context_tables.cpp",
                              generator::app_context_source(inputs)));
    TRY_VOID(write_if_changed(options.output_dir / "embedded_data.cpp",
                              generator::embedded_data_source(inputs)));
    // The bytes themselves go to files that cmake/BrivanEmbed.cmake compiles in.
    const std::vector<generator::EmbeddedBlob> blobs = generator::embedded_blobs(inputs);
    fs::create_directories(options.output_dir / "embedded", error);
    if (error) {
        return platform::fail((options.output_dir / "embedded").string() + ": cannot be created");
    }
    // Each blob is written under "embedded", and the list below names the files relative to that
    // folder.
    for (const generator::EmbeddedBlob& blob : blobs) {
        TRY_VOID(write_if_changed(options.output_dir / "embedded" / blob.file_name,
                                  std::string(blob.bytes.begin(), blob.bytes.end())));
    }
    // Written after every blob file that it lists.
    TRY_VOID(write_if_changed(options.output_dir / "embedded_files.txt",
                              generator::embedded_list(blobs, "embedded")));
    if (options.packaging_dir) {
        TRY_VOID(write_packaging(*options.packaging_dir, packaging));
    }
    return {};
}

}  // namespace

// Any failure prints one line on stderr, prefixed with the program name, and exits with 1; success
// exits with 0.
int main(int argc, char** argv) {
    auto result = run(argc, argv);
    if (!result) {
        std::cerr << "brivan_context_generator: " << result.error().message << "\n";
        if (result.error().message == "missing options")
            std::cerr << kUsage;
        return 1;
    }
    return 0;
}
