# Checks of what a user reads and installs: the man pages against the help
# texts, the bash completion, the guide's recipes run for real (label docs);
# the install tree and the packages (label install).
# They run once, in the plain build: the sanitized one adds nothing to them.
if(SPLYCE_SANITIZE)
  return()
endif()
set(splyce_docs ${CMAKE_CURRENT_LIST_DIR})

add_test(NAME docs.man_pages
  COMMAND sh ${splyce_docs}/man_pages.sh ${PROJECT_SOURCE_DIR}/src/cli/help_texts.cc ${PROJECT_VERSION}
    ${PROJECT_SOURCE_DIR}/man/splyce.1 ${PROJECT_SOURCE_DIR}/man/de/splyce.1)
add_test(NAME docs.man_pages_check
  COMMAND sh ${splyce_docs}/man_pages.sh ${PROJECT_SOURCE_DIR}/src/cli/check_help_texts.cc ${PROJECT_VERSION}
    ${PROJECT_SOURCE_DIR}/man/splyce-check.1 ${PROJECT_SOURCE_DIR}/man/de/splyce-check.1)
add_test(NAME docs.completion COMMAND bash ${splyce_docs}/completion_test.sh ${PROJECT_SOURCE_DIR}/completion/splyce)
set_tests_properties(docs.man_pages docs.man_pages_check docs.completion PROPERTIES LABELS docs TIMEOUT 120 SKIP_RETURN_CODE 77)

# Each recipe of docs/guide.md, taken from the guide's own text.
foreach(recipe setup subfolders ci-check pre-commit pre-commit-framework preview line-ends border-marks options-order
    ctrl-z exit-status traps messages readme)
  add_test(NAME docs.guide.${recipe}
    COMMAND bash ${splyce_docs}/guide_recipes.sh ${recipe} $<TARGET_FILE:splyce> ${PROJECT_SOURCE_DIR}/docs/guide.md)
  set_tests_properties(docs.guide.${recipe} PROPERTIES LABELS docs TIMEOUT 120 SKIP_RETURN_CODE 77)
endforeach()

foreach(kind prefix deb tgz lintian)
  add_test(NAME install.${kind}
    COMMAND sh ${splyce_docs}/install_check.sh ${kind} ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR}
      ${CMAKE_CURRENT_BINARY_DIR}/install-${kind})
  set_tests_properties(install.${kind} PROPERTIES LABELS install TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
