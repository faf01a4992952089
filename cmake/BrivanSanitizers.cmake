# Sanitized builds. BRIVAN_SANITIZE compiles and links everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, so that the whole test suite runs against memory and undefined
# behaviour checks; any finding stops the program with a report, which fails its test.
# BRIVAN_FUZZ also instruments the code for libFuzzer and builds the targets of tests/fuzz;
# it needs clang 19 (Debian's clang 14 cannot compile the project's C++23).
option(BRIVAN_SANITIZE "Build with -fsanitize=address,undefined" OFF)
option(BRIVAN_FUZZ "Build the libFuzzer targets of tests/fuzz (clang 19; implies BRIVAN_SANITIZE)" OFF)

if(BRIVAN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
        message(FATAL_ERROR "BRIVAN_FUZZ needs clang 19: configure a fresh build folder with "
                            "-DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19")
    endif()
    set(BRIVAN_SANITIZE ON CACHE BOOL "" FORCE)
    # Coverage feedback for libFuzzer in every library; only the fuzz targets link its main.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(BRIVAN_SANITIZE)
    # A finding of either sanitizer ends the program instead of being printed and passed by.
    # The vptr check is left out: the web engine, built without it, releases objects through
    # the standard library's inline code that our sanitized objects also define, and the check
    # then reads that engine's type information as a mismatch now and then (a report from
    # inside JavaScriptCore's destructors, never from our code).
    add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr
                        -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # Reports name functions and lines when a symbolizer is installed (clang 19 ships none of
    # its own); without one they give addresses, and still fail the test.
    find_program(BRIVAN_SYMBOLIZER NAMES llvm-symbolizer-19 llvm-symbolizer)
    if(NOT BRIVAN_SYMBOLIZER)
        message(STATUS "No llvm-symbolizer: sanitizer reports will give addresses, not lines")
    endif()
endif()

# brivan_sanitizer_environment(<test> UNIT|E2E): the run-time options of a test in a sanitized
# build. Leak checking runs for unit tests, with the suppressions of the one-time allocations
# that libraries keep for the life of the process; it is off for the tests of the real
# program and the web engine, since GTK and WebKit keep many such allocations and free them
# only at exit, which would bury a real leak of ours among theirs.
function(brivan_sanitizer_environment test kind)
    if(NOT BRIVAN_SANITIZE)
        return()
    endif()
    set(leaks 1)
    if(kind STREQUAL "E2E")
        set(leaks 0)
    endif()
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
        "ASAN_OPTIONS=detect_leaks=${leaks}"
        "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    if(BRIVAN_SYMBOLIZER)
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
            "ASAN_SYMBOLIZER_PATH=${BRIVAN_SYMBOLIZER}" "UBSAN_SYMBOLIZER_PATH=${BRIVAN_SYMBOLIZER}")
    endif()
endfunction()

# brivan_sanitizer_full_leak_stacks(<test>...): the tests that make libunity allocate. It and
# libdee are built without frame pointers, so the quick unwinder stops inside GLib and a
# suppression cannot see which library made a kept allocation; these tests unwind every
# allocation the slow way, which is too slow for the whole suite.
function(brivan_sanitizer_full_leak_stacks)
    if(NOT BRIVAN_SANITIZE)
        return()
    endif()
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT
        "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0")
endfunction()
