# Install rules (bin/quorvane, its manual page, the README) and the Debian package
# made from them by CPack. `cmake --install` records what it wrote in
# install_manifest.txt, which cmake/uninstall.cmake reads back.
include(GNUInstallDirs)

configure_file(${PROJECT_SOURCE_DIR}/doc/quorvane.1.in ${CMAKE_BINARY_DIR}/quorvane.1 @ONLY)

# One named component, so an install made by the tests or by cpack (--component
# quorvane) keeps its record apart from the user's install_manifest.txt.
install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quorvane)
install(FILES ${CMAKE_BINARY_DIR}/quorvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT quorvane)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT quorvane)

# Installing and packaging build nothing themselves (else cpack would build every
# target, tests included): the Makefile builds the tool first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing the files listed in install_manifest.txt")

set(CPACK_GENERATOR DEB)
# Staged as the component alone, so packaging writes install_manifest_quorvane.txt and
# never overwrites the record of the user's own install.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};quorvane;quorvane;/")
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(QUORVANE_MAINTAINER "Quorvane developers <quorvane@example.org>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${QUORVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builds one HTML gallery page from a video-sharing site")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Debian's extended description (CPack indents each line).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Given a count N, quorvane gathers post links from the site's front page and
numbered listing pages, fetches N posts at the same time and prints an HTML
gallery of their descriptions, preview images and video links to standard
output, logging its progress to standard error. It speaks HTTP/1.1 and HTTP/2
over TLS and honours the usual proxy environment variables.")
include(CPack)
