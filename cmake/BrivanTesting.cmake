# brivan_unit_test(NAME n SOURCES s... LIBS l... [LABELS x...] [DISPLAY] [TIMEOUT sec])
# One GoogleTest program, run by CTest as one test. DISPLAY runs it under a virtual X
# display and a private session bus, for tests that need GTK, WebKit or D-Bus.
# Every test runs through this launcher: its own network namespace where the system allows.
set(BRIVAN_TEST_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/run-isolated.sh)
execute_process(COMMAND unshare -n true RESULT_VARIABLE unshare_rc OUTPUT_QUIET ERROR_QUIET)
if(unshare_rc EQUAL 0)
    set(BRIVAN_TESTS_ISOLATED ON)
else()
    set(BRIVAN_TESTS_ISOLATED OFF)
endif()
# The public conformance suites (URL, URL Pattern, semantic versions) are kept in the
# repository, so that a plain clone passes its own tests. Internal, so that it is always
# rewritten: an entry left by an earlier configure could point outside the repository.
set(BRIVAN_CONFORMANCE_DIR "${CMAKE_SOURCE_DIR}/tests/conformance" CACHE INTERNAL
    "The public conformance suites (URL, URL Pattern, semantic versions)")
# Every test's time-out is its own bound times BRIVAN_TEST_TIMEOUT_SCALE, so that a slower build
# (the sanitized one) or a slower machine fails a test only when it hangs. CTest's --timeout
# does not override a test's own TIMEOUT.
set(BRIVAN_TEST_TIMEOUT_SCALE "" CACHE STRING
    "Multiplies every test's time-out (default 1; 3 in a sanitized build)")
# brivan_test_timeout(<seconds> <test>...)
function(brivan_test_timeout seconds)
    set(scale "${BRIVAN_TEST_TIMEOUT_SCALE}")
    if(scale STREQUAL "" AND BRIVAN_SANITIZE)
        set(scale 3)
    elseif(scale STREQUAL "")
        set(scale 1)
    elseif(NOT scale MATCHES "^[1-9][0-9]*$")
        message(FATAL_ERROR "BRIVAN_TEST_TIMEOUT_SCALE: \"${scale}\" is not a whole number above 0")
    endif()
    math(EXPR timeout "${seconds} * ${scale}")
    set_tests_properties(${ARGN} PROPERTIES TIMEOUT ${timeout})
endfunction()

function(brivan_unit_test)
    cmake_parse_arguments(T "DISPLAY" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
    target_compile_definitions(${T_NAME} PRIVATE
        BRIVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        BRIVAN_BINARY_DIR="${CMAKE_BINARY_DIR}"
        BRIVAN_CONFORMANCE_DIR="${BRIVAN_CONFORMANCE_DIR}")
    if(T_DISPLAY)
        add_test(NAME ${T_NAME} COMMAND ${BRIVAN_TEST_LAUNCHER} xvfb-run -a -s "-screen 0 1920x1080x24"
                 dbus-run-session -- $<TARGET_FILE:${T_NAME}>)
    else()
        add_test(NAME ${T_NAME} COMMAND ${BRIVAN_TEST_LAUNCHER} $<TARGET_FILE:${T_NAME}>)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    brivan_test_timeout(${T_TIMEOUT} ${T_NAME})
    brivan_sanitizer_environment(${T_NAME} UNIT)
endfunction()
