// The context generator's reader of the application's configuration file, on any file: every
// outcome is a value (a fault in the file stops the build with a message, never a crash), with
// and without a verification key to put in.
#include <optional>
#include <string>

#include "app_config.hpp"
#include "memory_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file("app.json");
    static const generator::ServiceUrl service =
        generator::parse_service_url("https://brivan.app").value();
    const std::filesystem::path& path = file.hold(data, size);
    (void)generator::read_app_config(path, service, std::nullopt);
    (void)generator::read_app_config(path, service, std::string("UldRIGtleQ=="));
    return 0;
}
