// The launcher entry that installing the program puts in share/applications, as the build
// wrote it into the build folder. The launcher badge addresses the desktop by this entry's
// file name, so tests compare what the program sends with it.
#pragma once

#include <string>

namespace testsupport {

// The entry's file name ("<product>.desktop"); empty, with a test failure, unless the build
// folder holds exactly one entry.
std::string launcher_entry_name();

}  // namespace testsupport
