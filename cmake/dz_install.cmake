# What `make install` and the Debian package put in place besides the programs (installed by
# dz_program) and the help pairs (help/): the sample registry with its notice, the manual
# pages (every doc/man/*.1) and the copyright file.
install(FILES ${PROJECT_SOURCE_DIR}/share/dialzone/area-codes.csv
              ${PROJECT_SOURCE_DIR}/share/dialzone/area-code-zones.csv
              ${PROJECT_SOURCE_DIR}/share/dialzone/NOTICE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dialzone)
file(GLOB man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/man/*.1)
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dialzone)

# `make package`: a .deb of the same files under /usr, programs stripped, its dependencies
# computed by dpkg-shlibdeps from the programs' own libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dialzone)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "DialZone Registry")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode registry of telephone area codes")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "DialZone Registry looks up and maintains a file of telephone area codes\n(area code, two-letter state, major city) in a terminal: dzmain (menu),\ndzview (inquiry), dzedit (maintenance) and dzfile (CSV import, export and\ncheck), with context help and a sample registry of the North American\narea codes.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "DialZone Registry developers <dialzone@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not a library the programs link, but the zone data dzfile lookup reads through libdate-tz.
set(CPACK_DEBIAN_PACKAGE_DEPENDS tzdata)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
