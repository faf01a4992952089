# Read by CPack when it runs: the package's values, from the file that the context generator
# wrote out of the application's configuration file.
include(${CPACK_BRIVAN_PACKAGING_DIR}/packaging.cmake)
set(CPACK_PACKAGE_NAME ${BRIVAN_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_NAME ${BRIVAN_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${BRIVAN_VERSION})
set(CPACK_DEBIAN_PACKAGE_VERSION ${BRIVAN_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${BRIVAN_LINUX_RELEASE})
set(CPACK_PACKAGE_VENDOR ${BRIVAN_AUTHORS})
# The configuration names the authors but no address; the build setting gives it.
set(CPACK_PACKAGE_CONTACT "${BRIVAN_AUTHORS} <${CPACK_BRIVAN_MAINTAINER_EMAIL}>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
# The first line is the package's synopsis, the configuration's description; the rest is the
# extended description, which CPack indents as the control file wants it.
file(READ ${CPACK_BRIVAN_DEBIAN_DIR}/description.txt extended_description)
string(STRIP "${extended_description}" extended_description)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${BRIVAN_DESCRIPTION}\n${extended_description}")
