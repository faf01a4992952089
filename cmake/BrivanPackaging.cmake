# Installing the program like a desktop application: the executable, its launcher entry and
# its icons (`cmake --install`), and the Debian package (CPack, through the target `deb`).
# Every value of the package (name, version, release, maintainer, description, launcher entry
# and icon names) comes from the application's configuration file: the context generator
# writes the launcher entry, the icons and packaging.cmake into BRIVAN_PACKAGING_DIR while it
# generates the product's context, and the rules below only copy that folder.
include(GNUInstallDirs)
# Installing (and CPack, which installs first) takes the build as it is instead of building
# every target, tests included, one at a time: the targets that install and `deb` name what
# they need.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# brivan_install_tree(PROGRAM <target> [COMPONENT <name>] [EXCLUDE_FROM_ALL])
# The installed tree: the program as <bindir>/<product executable>, its HTTP helper in
# BRIVAN_HELPER_INSTALL_DIR (<libexecdir>/brivan-desktop), where the program looks for it
# relative to its own folder, and the launcher entry and icons under <datadir>.
function(brivan_install_tree)
    cmake_parse_arguments(I "EXCLUDE_FROM_ALL" "PROGRAM;COMPONENT" "" ${ARGN})
    set(options)
    if(I_COMPONENT)
        list(APPEND options COMPONENT ${I_COMPONENT})
    endif()
    if(I_EXCLUDE_FROM_ALL)
        list(APPEND options EXCLUDE_FROM_ALL)
    endif()
    if(I_PROGRAM STREQUAL BRIVAN_PRODUCT_EXECUTABLE)
        # A target rule, so that `--strip` and CPack's stripping reach it.
        install(TARGETS ${I_PROGRAM} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${options})
    else()
        install(PROGRAMS $<TARGET_FILE:${I_PROGRAM}> DESTINATION ${CMAKE_INSTALL_BINDIR}
            RENAME ${BRIVAN_PRODUCT_EXECUTABLE} ${options})
    endif()
    install(TARGETS brivan-fetch RUNTIME DESTINATION ${BRIVAN_HELPER_INSTALL_DIR} ${options})
    install(DIRECTORY ${BRIVAN_PACKAGING_DIR}/share/ DESTINATION ${CMAKE_INSTALL_DATADIR}
        ${options})
endfunction()

brivan_install_tree(PROGRAM ${BRIVAN_PRODUCT_EXECUTABLE})

# The Debian package. The values from the configuration file are set when CPack runs
# (BrivanCPackValues.cmake reads packaging.cmake); the packaged program gets the deb kind in
# its package-kind marker just before the package is made (BrivanDebMarker.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the libraries the program and its helper link (libcurl through the
# helper); the tray and the launcher badge are loaded at run time, so they are named here.
# Without a tray the program cannot be reached once its window is closed; the badge is a
# nicety.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libayatana-appindicator3-1 | libappindicator3-1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libunity9")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/BrivanCPackValues.cmake)
set(CPACK_PRE_BUILD_SCRIPTS
    ${CMAKE_CURRENT_LIST_DIR}/BrivanDebMarker.cmake
    ${CMAKE_CURRENT_LIST_DIR}/BrivanDebDocuments.cmake)
set(CPACK_BRIVAN_PACKAGING_DIR ${BRIVAN_PACKAGING_DIR})
set(CPACK_BRIVAN_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
# The maintainer's address: the configuration names the authors only. Without a setting it is
# an address at the service's host, which a publisher replaces with its own.
set(BRIVAN_MAINTAINER_EMAIL "" CACHE STRING
    "The Debian package maintainer's mail address (default: support@ and the service's host)")
if(BRIVAN_MAINTAINER_EMAIL STREQUAL "")
    string(REGEX REPLACE "^https://([^/:]+).*$" "support@\\1" CPACK_BRIVAN_MAINTAINER_EMAIL
        "${BRIVAN_URL}")
else()
    set(CPACK_BRIVAN_MAINTAINER_EMAIL "${BRIVAN_MAINTAINER_EMAIL}")
endif()
if(NOT CPACK_BRIVAN_MAINTAINER_EMAIL MATCHES "^[^ <>@,\"\n]+@[^ <>@,\"\n]+$")
    message(FATAL_ERROR "BRIVAN_MAINTAINER_EMAIL: \"${CPACK_BRIVAN_MAINTAINER_EMAIL}\" "
                        "is not a mail address")
endif()
set(CPACK_BRIVAN_MARKER_WRITER ${CMAKE_BINARY_DIR}/tools/brivan_package_kind_marker)
include(CPack)

# brivan_deb_command(<variable> <folder>): the command that makes the Debian package in
# <folder> from this build's program (BrivanBuildDeb.cmake). The program must be built first.
function(brivan_deb_command variable folder)
    set(${variable} ${CMAKE_COMMAND}
        -DBUILD_DIR=${CMAKE_BINARY_DIR}
        -DOUTPUT_DIR=${folder}
        -P ${CMAKE_SOURCE_DIR}/cmake/BrivanBuildDeb.cmake
        PARENT_SCOPE)
endfunction()

# `cmake --build build --target deb`: the package in build/deb/. Only a hardened build makes
# one: the package ships this build's program as it is.
set(BRIVAN_DEB_DIR ${CMAKE_BINARY_DIR}/deb)
if(BRIVAN_HARDEN)
    brivan_deb_command(deb_command ${BRIVAN_DEB_DIR})
    add_custom_target(deb COMMAND ${deb_command} USES_TERMINAL VERBATIM)
    add_dependencies(deb ${BRIVAN_PRODUCT_EXECUTABLE} brivan-fetch brivan_package_kind_marker)
else()
    add_custom_target(deb
        COMMAND ${CMAKE_COMMAND} -E echo
                "the Debian package is made only by a build with BRIVAN_HARDEN=ON"
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM)
endif()
