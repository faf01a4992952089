# cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DOUTPUT_DIR=... -DPROGRAM_TARGET=... [-DBRIVAN_URL=...]
#       [-DBRIVAN_DEV_ORIGIN=ON|OFF] [-DCOMPILER_LAUNCHER=ccache] [-DJOBS=n] -P BrivanBuildDeb.cmake
# Makes the Debian package in OUTPUT_DIR from a build of its own in BUILD_DIR: the program
# alone (no tests, no benchmarks), compiled and linked with Debian's hardening flags as
# dpkg-buildflags gives them (stack protector, FORTIFY_SOURCE, RELRO with BIND_NOW) and
# stripped by CPack.
foreach(var SOURCE_DIR BUILD_DIR OUTPUT_DIR PROGRAM_TARGET)
    if(NOT ${var})
        message(FATAL_ERROR "BrivanBuildDeb.cmake needs -D${var}=...")
    endif()
endforeach()
if(NOT JOBS)
    cmake_host_system_information(RESULT JOBS QUERY NUMBER_OF_LOGICAL_CORES)
endif()

find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
# The flags name the source folder (file-prefix maps), so they are asked for from there.
foreach(flag CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${DPKG_BUILDFLAGS} --get ${flag}
        WORKING_DIRECTORY ${SOURCE_DIR}
        OUTPUT_VARIABLE ${flag} OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${flag} failed")
    endif()
endforeach()

set(configure_args
    -S ${SOURCE_DIR} -B ${BUILD_DIR}
    # Debian's own choice for CMake packages: no build type, so only the flags below apply.
    -DCMAKE_BUILD_TYPE=None
    "-DCMAKE_C_FLAGS=${CFLAGS} ${CPPFLAGS}"
    "-DCMAKE_CXX_FLAGS=${CXXFLAGS} ${CPPFLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LDFLAGS}"
    "-DCMAKE_SHARED_LINKER_FLAGS=${LDFLAGS}"
    -DBRIVAN_BUILD_TESTS=OFF
    -DBRIVAN_BUILD_BENCH=OFF)
if(BRIVAN_URL)
    list(APPEND configure_args "-DBRIVAN_URL=${BRIVAN_URL}")
endif()
if(DEFINED BRIVAN_DEV_ORIGIN AND NOT BRIVAN_DEV_ORIGIN STREQUAL "")
    list(APPEND configure_args "-DBRIVAN_DEV_ORIGIN=${BRIVAN_DEV_ORIGIN}")
endif()
if(COMPILER_LAUNCHER)
    list(APPEND configure_args
        "-DCMAKE_C_COMPILER_LAUNCHER=${COMPILER_LAUNCHER}"
        "-DCMAKE_CXX_COMPILER_LAUNCHER=${COMPILER_LAUNCHER}")
endif()

function(run_step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "making the Debian package: ${what} failed")
    endif()
endfunction()

run_step("configuring the package build" ${CMAKE_COMMAND} ${configure_args})
run_step("building the program" ${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel ${JOBS}
    --target ${PROGRAM_TARGET} brivan_package_kind_marker)
file(MAKE_DIRECTORY ${OUTPUT_DIR})
file(GLOB old_packages ${OUTPUT_DIR}/*.deb)
if(old_packages)
    file(REMOVE ${old_packages})
endif()
run_step("making the package" ${CMAKE_COMMAND} -E chdir ${BUILD_DIR}
    ${CMAKE_CPACK_COMMAND} -G DEB -B ${OUTPUT_DIR} --config ${BUILD_DIR}/CPackConfig.cmake)
file(GLOB packages ${OUTPUT_DIR}/*.deb)
message(STATUS "Debian package: ${packages}")
