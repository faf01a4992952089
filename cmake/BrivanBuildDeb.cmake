# cmake -DBUILD_DIR=... -DOUTPUT_DIR=... -P BrivanBuildDeb.cmake
# Makes the Debian package in OUTPUT_DIR from the program that the build in BUILD_DIR has
# built (with Debian's hardening flags, BRIVAN_HARDEN): CPack installs it into a staging
# folder, strips it, gives the staged copy the deb kind and adds the package's documents
# (BrivanDebMarker.cmake). The build's own program is left as it is.
foreach(var BUILD_DIR OUTPUT_DIR)
    if(NOT ${var})
        message(FATAL_ERROR "BrivanBuildDeb.cmake needs -D${var}=...")
    endif()
endforeach()

file(MAKE_DIRECTORY ${OUTPUT_DIR})
file(GLOB old_packages ${OUTPUT_DIR}/*.deb)
if(old_packages)
    file(REMOVE ${old_packages})
endif()
execute_process(
    COMMAND ${CMAKE_COMMAND} -E chdir ${BUILD_DIR}
            ${CMAKE_CPACK_COMMAND} -G DEB -B ${OUTPUT_DIR} --config ${BUILD_DIR}/CPackConfig.cmake
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "making the Debian package failed")
endif()
file(GLOB packages ${OUTPUT_DIR}/*.deb)
message(STATUS "Debian package: ${packages}")
