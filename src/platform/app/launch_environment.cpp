/*
 * Records the start-up arguments, $APPIMAGE and $APPDIR. It also finds the installed file right
 * away, passing it $APPIMAGE.
 */
#include "app/launch_environment.hpp"

#include <cstdlib>

#include "updater/updater.hpp"

namespace platform {

LaunchEnvironment LaunchEnvironment::capture(int argc, char** argv) {
    LaunchEnvironment environment;
    for (int i = 0; i < argc; ++i)
        environment.args.emplace_back(argv[i] ? argv[i] : "");
    if (const char* appimage = std::getenv("APPIMAGE"))
        environment.appimage = appimage;
    if (const char* appdir = std::getenv("APPDIR"))
        environment.appdir = appdir;
    environment.installed_file = updater::find_installed_file(environment.appimage);
    return environment;
}

}  // namespace platform
