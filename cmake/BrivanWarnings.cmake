# The compiler warnings of every target this project compiles (all of them are its own code:
# nothing third-party is built here). The libraries' headers come in through imported targets
# (pkg-config, GoogleTest, nlohmann_json) or SYSTEM include folders, so they are system headers
# and warn about nothing.
# BRIVAN_WARNINGS_AS_ERRORS makes each warning fail the build: the test command (scripts/test.sh,
# and so CI) turns it on in both of its builds; it is off by default so that a newer compiler's
# new warning never stops a user's build.
option(BRIVAN_WARNINGS_AS_ERRORS "Fail the build on any compiler warning" OFF)

set(brivan_warnings -Wall -Wextra -Wshadow -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # libstdc++ 12's std::stable_sort calls std::get_temporary_buffer, deprecated since C++20,
    # inside the library's own header, and clang reports that call at every stable_sort of
    # ours. The g++ build still reports each deprecated declaration that our code uses.
    list(APPEND brivan_warnings -Wno-deprecated-declarations)
endif()
if(BRIVAN_WARNINGS_AS_ERRORS)
    list(APPEND brivan_warnings -Werror)
endif()
# C and C++ only: the assembler sources are preprocessed and assembled without them.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${brivan_warnings}>")
