# Read by CPack when it runs: the package's values, from the file that the context generator
# wrote out of the application's configuration file.
include(${CPACK_BRIVAN_PACKAGING_DIR}/packaging.cmake)
set(CPACK_PACKAGE_NAME ${BRIVAN_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_NAME ${BRIVAN_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${BRIVAN_VERSION})
set(CPACK_DEBIAN_PACKAGE_VERSION ${BRIVAN_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${BRIVAN_LINUX_RELEASE})
set(CPACK_PACKAGE_VENDOR ${BRIVAN_AUTHORS})
set(CPACK_PACKAGE_CONTACT ${BRIVAN_AUTHORS})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${BRIVAN_AUTHORS})
# The one line is the package's synopsis; CPack would repeat a summary as a second line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION ${BRIVAN_DESCRIPTION})
