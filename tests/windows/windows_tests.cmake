# The end-to-end tests once more, against splyce.exe under wine, labelled
# windows. The native build cross-builds every target of the project with
# mingw-w64 into <build>/windows; the native test binaries run as they are and
# start splyce.exe through wine. One wine server, in a wine prefix of its own
# under the build folder, serves the whole test run. Without the cross
# compiler or wine a single windows test says why it is skipped; on CI
# (CI=true) it fails instead.
option(SPLYCE_WINDOWS_TESTS "Cross-build splyce.exe and run the end-to-end tests against it under wine" OFF)
if(NOT SPLYCE_WINDOWS_TESTS)
  return()
endif()

find_program(SPLYCE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(SPLYCE_WINE wine)
find_program(SPLYCE_WINESERVER wineserver)
set(splyce_windows_missing "")
if(NOT SPLYCE_MINGW_CXX)
  set(splyce_windows_missing "no mingw-w64 cross compiler (apt-get install g++-mingw-w64-x86-64-posix)")
  set(splyce_windows_missing_test windows.unavailable.no_cross_compiler)
elseif(NOT SPLYCE_WINE OR NOT SPLYCE_WINESERVER)
  set(splyce_windows_missing "no wine (apt-get install wine wine64)")
  set(splyce_windows_missing_test windows.unavailable.no_wine)
endif()
if(splyce_windows_missing)
  # The test's name gives the reason in ctest's list of skipped tests.
  message(STATUS "Windows tests skipped: ${splyce_windows_missing}")
  add_test(NAME ${splyce_windows_missing_test}
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/unavailable.sh "${splyce_windows_missing}")
  set_tests_properties(${splyce_windows_missing_test} PROPERTIES LABELS windows SKIP_RETURN_CODE 77)
  return()
endif()

include(ExternalProject)
set(SPLYCE_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
set(SPLYCE_WINDOWS_EXE ${SPLYCE_WINDOWS_DIR}/splyce.exe)
ExternalProject_Add(splyce_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${SPLYCE_WINDOWS_DIR}
  PREFIX ${CMAKE_BINARY_DIR}/windows-external
  CMAKE_ARGS
    --no-warn-unused-cli
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE=Release
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${SPLYCE_WINDOWS_EXE})

# Wine reads Linux file names in the locale's encoding: the tests' names are
# UTF-8, whatever locale the user who runs them has (a plain user's login
# shell may have none).
set(splyce_wine_environment
  "WINEPREFIX=${CMAKE_BINARY_DIR}/windows-wineprefix"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml="
  "LC_ALL=C.UTF-8")

# The wine server is started before the first test that needs it and stopped
# after the last one.
add_test(NAME windows.wine.start COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine_start.sh ${SPLYCE_WINE} ${SPLYCE_WINESERVER}
  ${SPLYCE_WINDOWS_EXE})
add_test(NAME windows.wine.stop COMMAND ${SPLYCE_WINESERVER} -k)
set_tests_properties(windows.wine.start PROPERTIES FIXTURES_SETUP splyce_wine)
set_tests_properties(windows.wine.stop PROPERTIES FIXTURES_CLEANUP splyce_wine)
set_tests_properties(windows.wine.start windows.wine.stop PROPERTIES
  LABELS windows TIMEOUT 300 ENVIRONMENT "${splyce_wine_environment}")

# The zip for Windows users holds splyce.exe and the docs.
add_test(NAME windows.package COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/package_zip.sh ${CMAKE_CPACK_COMMAND} ${CMAKE_COMMAND}
  ${SPLYCE_WINDOWS_DIR} ${CMAKE_CURRENT_BINARY_DIR}/windows-package)
set_tests_properties(windows.package PROPERTIES LABELS windows TIMEOUT 300)

# What only Windows has: pages that other programs hold open, and Ctrl+C
# while a page is written. Built only here, to run against splyce.exe.
add_executable(splyce_windows_only_tests e2e/held_pages_test.cc)
target_link_libraries(splyce_windows_only_tests PRIVATE splyce_e2e_support GTest::gtest_main)

# Every end-to-end test binary is discovered a second time, prefixed
# "windows.", and pointed at splyce.exe; the Windows-only binary only so.
# What points a test there (the program, wine, its prefix) is one file named
# by one variable: a discovered test's properties carry no list, and the
# discovery's list of test names leaves out every name with a bracket (the
# command-line table's), which would then run the Linux program.
set(splyce_windows_settings ${CMAKE_CURRENT_BINARY_DIR}/windows_settings.txt)
set(splyce_windows_settings_text "SPLYCE_E2E_TARGET=windows\n")
foreach(variable "SPLYCE_E2E_BINARY=${SPLYCE_WINDOWS_EXE}" "SPLYCE_E2E_RUNNER=${SPLYCE_WINE}" ${splyce_wine_environment})
  string(APPEND splyce_windows_settings_text "${variable}\n")
endforeach()
file(WRITE ${splyce_windows_settings} "${splyce_windows_settings_text}")
foreach(binary splyce_e2e_tests splyce_real_disk_tests splyce_windows_only_tests)
  add_dependencies(${binary} splyce_windows)
  gtest_discover_tests(${binary} TEST_PREFIX "windows." DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS windows TIMEOUT 300 FIXTURES_REQUIRED splyce_wine
      ENVIRONMENT "SPLYCE_E2E_SETTINGS=${splyce_windows_settings}")
endforeach()
