# Run by CPack after it has installed the package's files into its staging folder and before
# it makes the package: the packaged program is shipped as a .deb, so its package-kind marker
# says so, and the installed program installs its updates as .deb packages.
include(${CPACK_BRIVAN_PACKAGING_DIR}/packaging.cmake)
set(program
    ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/${BRIVAN_PACKAGE_NAME})
if(NOT EXISTS ${program})
    message(FATAL_ERROR "the packaged program is not at ${program}")
endif()
execute_process(COMMAND ${CPACK_BRIVAN_MARKER_WRITER} ${program} deb RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the packaged program's package-kind marker cannot be written")
endif()
