# Installs one man page, run by `cmake --install` and by CPack: the docs
# folder it names is the one of this install's prefix, and the page is
# compressed as Debian wants it (gzip -9n: no name, no time stamp).
# Set before it is included: SPLYCE_MAN_SOURCE (the page), SPLYCE_MAN_DIR
# (its folder, relative to the prefix or absolute), SPLYCE_DOC_DIR (the same
# for the docs) and SPLYCE_MAN_WORK (a scratch folder in the build).
function(splyce_full_path out path)
  if(IS_ABSOLUTE "${path}")
    set(${out} "${path}" PARENT_SCOPE)
  elseif(CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
    # An archive unpacks anywhere: the docs are named from its top folder.
    set(${out} "${path}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${path}" PARENT_SCOPE)
  endif()
endfunction()

splyce_full_path(doc_dir "${SPLYCE_DOC_DIR}")
get_filename_component(name "${SPLYCE_MAN_SOURCE}" NAME)
file(READ "${SPLYCE_MAN_SOURCE}" text)
string(REPLACE "/usr/share/doc/splyce" "${doc_dir}" text "${text}")
file(MAKE_DIRECTORY "${SPLYCE_MAN_WORK}")
file(WRITE "${SPLYCE_MAN_WORK}/${name}" "${text}")
execute_process(COMMAND gzip -9nf "${SPLYCE_MAN_WORK}/${name}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip -9n ${SPLYCE_MAN_WORK}/${name} failed")
endif()
# file(INSTALL) puts DESTDIR, where one is set, before the folder itself.
if(IS_ABSOLUTE "${SPLYCE_MAN_DIR}")
  set(man_dir "${SPLYCE_MAN_DIR}")
else()
  set(man_dir "${CMAKE_INSTALL_PREFIX}/${SPLYCE_MAN_DIR}")
endif()
file(INSTALL "${SPLYCE_MAN_WORK}/${name}.gz" DESTINATION "${man_dir}")
