#include "base/type_name.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace platform {

std::string readable_type_name(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    // A name the run time cannot demangle is still better shown than nothing.
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace platform
