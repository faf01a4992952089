// A type's name as it is written in the source, for messages a person reads. Any thread.
#pragma once

#include <string>
#include <typeinfo>

namespace platform {

// "shell::Updates" rather than the compiler's mangled "N5shell7UpdatesE".
std::string readable_type_name(const std::type_info& type);

}  // namespace platform
