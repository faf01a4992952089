// Prints the package kind that this program's own marker names, read the way the update
// service reads it. The marker writer's tests rewrite copies of this program and run them.
#include <iostream>

#include "updater/package_kind.hpp"

int main() {
    using namespace platform::updater;
    std::cout << bundle_type_name(current_package_kind()) << "\n";
    return 0;
}
