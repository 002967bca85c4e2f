# "make uninstall": removes every file that install_manifest.txt lists
# (the last "make install" wrote it), then each folder that the install
# made (install_made_dirs.txt), deepest first, where it is empty. Both
# lists are without DESTDIR: give the uninstall the install's DESTDIR.
# Folders that were there before the install stay, empty or not.
# cmake -DMANIFEST=... -DMADE_DIRS=... -P uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} is not there (run make install first)")
endif()
file(STRINGS "${MANIFEST}" files)
foreach(f ${files})
  set(f "$ENV{DESTDIR}${f}")
  if(EXISTS "${f}" OR IS_SYMLINK "${f}")
    message(STATUS "Removing ${f}")
    file(REMOVE "${f}")
  endif()
endforeach()
if(EXISTS "${MADE_DIRS}")
  file(STRINGS "${MADE_DIRS}" dirs)
  list(REVERSE dirs)
  foreach(d ${dirs})
    set(d "$ENV{DESTDIR}${d}")
    if(IS_DIRECTORY "${d}" AND NOT IS_SYMLINK "${d}")
      file(GLOB left "${d}/*" "${d}/.*")
      if(left STREQUAL "")
        message(STATUS "Removing ${d}/")
        file(REMOVE_RECURSE "${d}")
      endif()
    endif()
  endforeach()
  file(REMOVE "${MADE_DIRS}")
endif()
file(REMOVE "${MANIFEST}")
