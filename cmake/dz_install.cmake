# What `make install` and the Debian package put in place besides the programs (installed by
# dz_program) and the help pairs (help/): the sample registry with its notice, the manual
# pages (every doc/man/*.1, compressed as Debian has them), the copyright file and the
# package's changelog.
install(FILES ${PROJECT_SOURCE_DIR}/share/dialzone/area-codes.csv
              ${PROJECT_SOURCE_DIR}/share/dialzone/area-code-zones.csv
              ${PROJECT_SOURCE_DIR}/share/dialzone/NOTICE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dialzone)

# The one place the package's maintainer is named: the control file and the changelog.
set(DZ_MAINTAINER "DialZone Registry maintainers <maintainers@dialzone.example.org>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")
set(DZ_PACKAGE_RELEASE 1)
set(DZ_PACKAGE_VERSION ${PROJECT_VERSION}-${DZ_PACKAGE_RELEASE})

# gzip -9n: the greatest compression, and no name or time inside, so a rebuild gives the
# same bytes.
set(doc_out ${CMAKE_BINARY_DIR}/doc)
file(GLOB man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/man/*.1)
set(compressed "")
foreach(page IN LISTS man_pages)
  get_filename_component(name ${page} NAME)
  add_custom_command(OUTPUT ${doc_out}/man1/${name}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${doc_out}/man1
                     COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${page} ${doc_out}/man1/${name}.gz
                     DEPENDS ${page} VERBATIM)
  list(APPEND compressed ${doc_out}/man1/${name}.gz)
endforeach()
# The changelog's date is the project's, not the build's, for the same reason.
set(DZ_CHANGELOG_DATE "Thu, 24 Dec 2026 00:00:00 +0000")
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in ${doc_out}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${doc_out}/changelog.Debian.gz
                   COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${doc_out}/changelog.Debian ${doc_out}/changelog.Debian.gz
                   DEPENDS ${doc_out}/changelog.Debian VERBATIM)
add_custom_target(compressed_docs ALL DEPENDS ${compressed} ${doc_out}/changelog.Debian.gz)
install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright ${doc_out}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dialzone)

# `make package`: a .deb of the same files under /usr, programs stripped, its dependencies
# computed by dpkg-shlibdeps from the programs' own libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dialzone)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "DialZone Registry")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode registry of telephone area codes")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "DialZone Registry looks up and maintains a file of telephone area codes\n(area code, two-letter state, major city) in a terminal: dzmain (menu),\ndzview (inquiry), dzedit (maintenance) and dzfile (CSV import, export and\ncheck), with context help and a sample registry of the North American\narea codes.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DZ_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DZ_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not libraries the programs link: the zone data dzfile lookup reads through libdate-tz, and
# the system's editor the help editing falls back to.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tzdata, sensible-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
