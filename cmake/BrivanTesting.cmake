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
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
    brivan_sanitizer_environment(${T_NAME} UNIT)
endfunction()
