# What `cmake --install` puts under the prefix, and the packages CPack makes
# from it: a .deb and a .tar.gz on Linux, a .zip from the Windows build.
include(GNUInstallDirs)

if(WIN32)
  # The zip unpacks to a folder with the program at its top and the docs beside it.
  install(TARGETS splyce RUNTIME DESTINATION .)
  install(FILES README.md docs/guide.md DESTINATION docs)
  install(FILES man/splyce.1 DESTINATION docs/man)
  install(FILES man/de/splyce.1 DESTINATION docs/man/de)
else()
  install(TARGETS splyce RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES man/splyce.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES man/de/splyce.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/de/man1)
  install(FILES completion/splyce DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES README.md docs/guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME splyce)
set(CPACK_PACKAGE_VENDOR "splyce developers")
set(CPACK_PACKAGE_CONTACT "splyce developers <splyce@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "splyce copies the marked sections of one source file into every page that carries the same marks, and rewrites a page only when something in it changed. The typical use is a folder of hand-written web pages that share a menu, a header or a footer.")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "splyce-${PROJECT_VERSION}-windows-x86_64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGE_FILE_NAME "splyce-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # A static binary depends on nothing; otherwise dpkg-shlibdeps names the
  # libraries the binary was linked against.
  if(SPLYCE_STATIC)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

include(CPack)
