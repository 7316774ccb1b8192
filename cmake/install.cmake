# What `cmake --install` puts under the prefix, and the packages CPack makes
# from it: a .deb and a .tar.gz on Linux, a .zip from the Windows build.
include(GNUInstallDirs)

set(SPLYCE_PROGRAMS splyce splyce-check)

if(WIN32)
  # The zip unpacks to a folder with the programs at its top and the docs beside them.
  install(TARGETS ${SPLYCE_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES LICENSE DESTINATION .)
  install(FILES README.md docs/guide.md docs/reliability.md DESTINATION docs)
  foreach(program ${SPLYCE_PROGRAMS})
    install(FILES man/${program}.1 DESTINATION docs/man)
    install(FILES man/de/${program}.1 DESTINATION docs/man/de)
  endforeach()
else()
  install(TARGETS ${SPLYCE_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # What an install makes in the build goes to a folder of its own, named
  # after where it installs: installs and packagings that run at once (each
  # CPack generator installs into a prefix of its own) never share a file.
  set(splyce_install_scratch "
    string(MD5 splyce_install_key \"\$ENV{DESTDIR}|\${CMAKE_INSTALL_PREFIX}\")
    set(SPLYCE_INSTALL_SCRATCH \"${PROJECT_BINARY_DIR}/install-scratch/\${splyce_install_key}\")")
  # Compressed, and naming the docs of this prefix, at install time: CPack
  # installs into a prefix of its own.
  foreach(program ${SPLYCE_PROGRAMS})
    foreach(language en de)
      if(language STREQUAL en)
        set(page man/${program}.1)
        set(folder ${CMAKE_INSTALL_MANDIR}/man1)
      else()
        set(page man/${language}/${program}.1)
        set(folder ${CMAKE_INSTALL_MANDIR}/${language}/man1)
      endif()
      install(CODE "${splyce_install_scratch}
        set(SPLYCE_MAN_SOURCE \"${PROJECT_SOURCE_DIR}/${page}\")
        set(SPLYCE_MAN_DIR \"${folder}\")
        set(SPLYCE_DOC_DIR \"${CMAKE_INSTALL_DOCDIR}\")
        set(SPLYCE_MAN_WORK \"\${SPLYCE_INSTALL_SCRATCH}/man-pages/${language}\")
        include(\"${PROJECT_SOURCE_DIR}/cmake/man_page.cmake\")")
    endforeach()
  endforeach()
  install(FILES completion/splyce DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  # bash loads a command's completion by the command's name.
  install(FILES completion/splyce DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME splyce-check)
  install(FILES README.md docs/guide.md docs/reliability.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # What Debian asks of every package: the copyright and a compressed changelog.
  install(FILES packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  configure_file(packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
  install(CODE "${splyce_install_scratch}
    file(MAKE_DIRECTORY \"\${SPLYCE_INSTALL_SCRATCH}\")
    execute_process(COMMAND gzip -9nf \"${PROJECT_BINARY_DIR}/changelog\" \"-c\"
      OUTPUT_FILE \"\${SPLYCE_INSTALL_SCRATCH}/changelog.gz\" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"gzip -9n of the changelog failed\")
    endif()
    set(splyce_doc_dir \"${CMAKE_INSTALL_DOCDIR}\")
    if(NOT IS_ABSOLUTE \"\${splyce_doc_dir}\")
      set(splyce_doc_dir \"\${CMAKE_INSTALL_PREFIX}/\${splyce_doc_dir}\")
    endif()
    file(INSTALL \"\${SPLYCE_INSTALL_SCRATCH}/changelog.gz\" DESTINATION \"\${splyce_doc_dir}\")")
endif()

set(CPACK_PACKAGE_NAME splyce)
set(CPACK_PACKAGE_VENDOR "splyce developers")
set(CPACK_PACKAGE_CONTACT "splyce developers <splyce@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of at most 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION "splyce copies the marked sections of one source file into every page
that carries the same marks, and rewrites a page only when something in
it changed. The typical use is a folder of hand-written web pages that
share a menu, a header or a footer. splyce-check fails while any page of
the site, in any subfolder, is out of date or has lost a mark.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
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
