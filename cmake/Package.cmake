# The manual pages and the package's documents, compressed as Debian wants
# them (gzip -9n: no name or time stamp inside), and the Debian package:
# cmake --build build --target package makes build/nixo_<version>-1_<arch>.deb.

find_program(GZIP_PROGRAM gzip REQUIRED)

# nixo_gzip(OUT_VAR DIR FILES...): each file compressed into DIR in the build.
function(nixo_gzip out dir)
  set(made)
  foreach(source ${ARGN})
    get_filename_component(name ${source} NAME)
    set(zipped ${CMAKE_BINARY_DIR}/${dir}/${name}.gz)
    add_custom_command(
      OUTPUT ${zipped}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/${dir}
      COMMAND ${GZIP_PROGRAM} -9nc ${source} > ${zipped}
      DEPENDS ${source}
      COMMENT "Compressing ${name}")
    list(APPEND made ${zipped})
  endforeach()
  set(${out} ${made} PARENT_SCOPE)
endfunction()

nixo_gzip(nixo_manuals man
          ${CMAKE_SOURCE_DIR}/man/nixo.1 ${CMAKE_SOURCE_DIR}/man/nixomon.1
          ${CMAKE_SOURCE_DIR}/man/tintview.1 ${CMAKE_SOURCE_DIR}/man/nixo-setup.1
          ${CMAKE_SOURCE_DIR}/man/nixo-read.1 ${CMAKE_SOURCE_DIR}/man/nixo-notice.1)
nixo_gzip(nixo_changelog doc ${CMAKE_SOURCE_DIR}/packaging/changelog.Debian)
add_custom_target(nixo_documents ALL DEPENDS ${nixo_manuals} ${nixo_changelog})
install(FILES ${nixo_manuals} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${nixo_changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/nixo)
# What lintian is told to leave unsaid, and why (in the file itself): for
# the package, which installs under /usr, where lintian looks.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    file(INSTALL \"${CMAKE_SOURCE_DIR}/packaging/lintian-overrides\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/lintian/overrides\"
         RENAME nixo)
  endif()")

# The list of programs, for the package check (scripts/check-package).
string(REPLACE ";" "\n" nixo_program_lines "${NIXO_PROGRAMS}")
file(WRITE ${CMAKE_BINARY_DIR}/programs.txt "${nixo_program_lines}\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nixo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "NIXO developers <nixo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desk-side message taker for text terminals")
# The long description: CPack indents its lines and marks the empty one.
set(CPACK_PACKAGE_DESCRIPTION
    "NIXO takes over a text terminal while its owner is away from the desk:
visitors leave messages on a form, and the owner reads them after a
password, keeps or deletes them, and sets a sign-out notice.

The package holds nixo, nixomon (reports new messages at login, or brings
NIXO back while the owner is signed out), tintview (a colour chart),
nixo-setup (sets up a desk), nixo-read (prints a desk's messages from
anywhere), nixo-notice (sets the sign-out notice from anywhere), and the
kiosk unit nixo@.service, which runs NIXO on a console or serial terminal
of its own as the system user nixo.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries from the programs themselves (dpkg-shlibdeps); adduser for
# the maintainer scripts that make the user nixo.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
# The terminfo entries of the serial terminals beyond vt100 and vt220
# (vt320, vt420, wyse ...) are in ncurses-term: a kiosk on such a line
# cannot start without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ncurses-term)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/postinst ${CMAKE_SOURCE_DIR}/packaging/prerm
    ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
