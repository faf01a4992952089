# Run by CPack before it makes the package: the documents Debian wants of every binary
# package, in /usr/share/doc/<package>: who holds the copyright and on what terms, and a
# changelog entry for the packaged version (compressed as dpkg-deb expects: gzip -9n).
include(${CPACK_BRIVAN_PACKAGING_DIR}/packaging.cmake)
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
    message(FATAL_ERROR "the package has no maintainer for its changelog")
endif()
set(doc_dir
    ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${BRIVAN_PACKAGE_NAME})
file(MAKE_DIRECTORY ${doc_dir})
configure_file(${CPACK_BRIVAN_DEBIAN_DIR}/copyright.in ${doc_dir}/copyright @ONLY)
# The entry's date: the package's build time, or SOURCE_DATE_EPOCH for a reproducible build.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CPACK_BRIVAN_DEBIAN_DIR}/changelog.in ${doc_dir}/changelog.Debian @ONLY)
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND ${GZIP} -9nf ${doc_dir}/changelog.Debian RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the package's changelog cannot be compressed")
endif()
