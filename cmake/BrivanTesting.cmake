# brivan_unit_test(NAME n SOURCES s... LIBS l... [LABELS x...] [DISPLAY] [TIMEOUT sec])
# One GoogleTest program, run by CTest as one test. DISPLAY runs it under a virtual X
# display and a private session bus, for tests that need GTK, WebKit or D-Bus.
set(BRIVAN_CONFORMANCE_DIR "${CMAKE_SOURCE_DIR}/../shared/conformance" CACHE PATH
    "The public conformance suites (URL, URL Pattern, semantic versions)")
function(brivan_unit_test)
    cmake_parse_arguments(T "DISPLAY" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${T_NAME} PRIVATE
        BRIVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        BRIVAN_BINARY_DIR="${CMAKE_BINARY_DIR}"
        BRIVAN_CONFORMANCE_DIR="${BRIVAN_CONFORMANCE_DIR}")
    if(T_DISPLAY)
        add_test(NAME ${T_NAME} COMMAND xvfb-run -a -s "-screen 0 1920x1080x24"
                 dbus-run-session -- $<TARGET_FILE:${T_NAME}>)
    else()
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()
