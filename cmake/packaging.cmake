# Installation layout and the Debian package.
#
# cmake --install puts the program in bin/, its manual page in
# share/man/man1/ and the example texts in share/doc/quireset/examples/;
# cpack -G DEB wraps the same tree into quireset_<version>_<arch>.deb.

include(GNUInstallDirs)

# Manual pages are shipped compressed, as Debian does; -n keeps the archive
# free of a time stamp, so that two builds give the same bytes.
find_program(QUIRESET_GZIP gzip REQUIRED)
set(quireset_man_page ${CMAKE_CURRENT_BINARY_DIR}/quireset.1.gz)
add_custom_command(
  OUTPUT ${quireset_man_page}
  COMMAND ${QUIRESET_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/quireset.1 > ${quireset_man_page}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/quireset.1
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(quireset_man_page ALL DEPENDS ${quireset_man_page})

install(FILES ${quireset_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/examples/letter.txt ${PROJECT_SOURCE_DIR}/examples/draft.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME quireset)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "quireset developers")
set(CPACK_PACKAGE_CONTACT "quireset developers <maintainers@quireset.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "put the pages of a text file in printing order")
set(CPACK_PACKAGE_DESCRIPTION
    "quireset rearranges the pages of a plain-text file so that a printer puts\n"
    "the sheets out in the order they are wanted: last page first for a printer\n"
    "that stacks face up, or as two files, one for each side of the sheets, for\n"
    "two-sided printing on a printer without duplex.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binary is linked with come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# lp prints the files of two-sided printing.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client")
if(QUIRESET_CUPS)
  # The print library is loaded only when a print job starts, so shlibdeps
  # cannot see it. The version is what shlibdeps gave for the same calls
  # while the library was still linked in.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcups2 (>= 1.7.0)")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client, cups")
endif()

set(CPACK_GENERATOR DEB)
include(CPack)
