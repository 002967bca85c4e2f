# The programs as a system installs them: their installed names, the man
# pages made from their own --help and --version (help2man, so a page
# cannot say other than the program does), their bash completion, and the
# rules of "make install" and "make uninstall". The Debian package is
# debian/'s (scripts/deb.sh); it installs through these same rules. The
# build names stay start, mkkit and kitdump; the tests and the demo run those.

# The documents go under the package's name, not the project's.
set(CMAKE_INSTALL_DOCDIR share/doc/zelvo-installer)
include(GNUInstallDirs)
find_program(HELP2MAN help2man REQUIRED)
# Installing takes the programs as built ("make install" builds them
# first), never rebuilds the whole tree, tests and all.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

# "start" alone is too common a word for a bin directory.
set(ZEL_TARGETS start mkkit kitdump)
set(ZEL_INSTALLED zelvo-start zelvo-mkkit zelvo-kitdump)
set(ZEL_SUMMARIES
  "install the ZELVO accounting package from its diskettes onto DOS drives"
  "build a ZELVO installation kit on diskette folders from a manifest"
  "show and check what a ZELVO installation kit holds")
set(ZEL_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Before anything is installed: the folders this install is about to make
# (without DESTDIR, as install_manifest.txt lists the files), parents
# first, so that "make uninstall" removes those and no other.
set(ZEL_INSTALL_DIRS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR}
    ${ZEL_COMPLETION_DIR})
install(CODE "set(made \"\")
  # A second install over the first keeps the folders the first one made.
  if(EXISTS \"${CMAKE_BINARY_DIR}/install_made_dirs.txt\")
    file(STRINGS \"${CMAKE_BINARY_DIR}/install_made_dirs.txt\" before)
    foreach(d \${before})
      if(IS_DIRECTORY \"\$ENV{DESTDIR}\${d}\")
        list(APPEND made \"\${d}\")
      endif()
    endforeach()
  endif()
  foreach(rel ${ZEL_INSTALL_DIRS})
    set(dir \"\${CMAKE_INSTALL_PREFIX}/\${rel}\")
    set(new \"\")
    while(NOT EXISTS \"\$ENV{DESTDIR}\${dir}\" AND NOT dir STREQUAL \"/\")
      list(PREPEND new \"\${dir}\")
      get_filename_component(dir \"\${dir}\" DIRECTORY)
    endwhile()
    foreach(d \${new})
      list(FIND made \"\${d}\" at)
      if(at EQUAL -1)
        list(APPEND made \"\${d}\")
      endif()
    endforeach()
  endforeach()
  string(REPLACE \";\" \"\\n\" made \"\${made}\")
  file(WRITE \"${CMAKE_BINARY_DIR}/install_made_dirs.txt\" \"\${made}\\n\")")

set(ZEL_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${ZEL_MAN_DIR})
set(ZEL_MAN_PAGES "")
foreach(target name summary IN ZIP_LISTS ZEL_TARGETS ZEL_INSTALLED ZEL_SUMMARIES)
  # What the program says of itself, under its installed name (a link),
  # captured after each link of it; NAME.help, NAME.version and the stamp
  # are written only when that changed, so the page is made again only when
  # --help or --version says something new.
  add_custom_command(
    OUTPUT ${ZEL_MAN_DIR}/${name}.stamp
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${target}> ${name}
    COMMAND sh -c "export ASAN_OPTIONS=detect_leaks=0; ./$0 --help >$0.help.new && ./$0 --version >$0.version.new && \
if cmp -s $0.help.new $0.help && cmp -s $0.version.new $0.version && [ -e $0.stamp ]; \
then rm $0.help.new $0.version.new; else mv $0.help.new $0.help && mv $0.version.new $0.version && touch $0.stamp; fi"
            ${name}
    DEPENDS ${target}
    WORKING_DIRECTORY ${ZEL_MAN_DIR}
    COMMENT "What ${name} says of itself"
    VERBATIM)
  add_custom_command(
    OUTPUT ${ZEL_MAN_DIR}/${name}.1.gz
    COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/man_page.sh ${HELP2MAN} ${ZEL_MAN_DIR} ${name} ${summary}
            ${CMAKE_SOURCE_DIR}/cmake/man/${name}.h2m ${ZEL_MAN_DIR}/${name}.1.gz
    DEPENDS ${ZEL_MAN_DIR}/${name}.stamp ${CMAKE_SOURCE_DIR}/cmake/man/${name}.h2m
            ${CMAKE_SOURCE_DIR}/cmake/man_page.sh
    COMMENT "Man page of ${name}"
    VERBATIM)
  list(APPEND ZEL_MAN_PAGES ${ZEL_MAN_DIR}/${name}.1.gz)

  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${name})
  # install(PROGRAMS) knows no stripping; "make install" (--strip) carries
  # the programs without their debugging sections.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
  install(FILES ${ZEL_MAN_DIR}/${name}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # bash-completion loads a command's completion from a file of its name.
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/completion.bash DESTINATION ${ZEL_COMPLETION_DIR} RENAME ${name})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${ZEL_MAN_PAGES})
install(FILES README.md tools/MANIFEST.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# "make uninstall" (with the DESTDIR of the install): what
# install_manifest.txt lists, then the folders the install made, once they
# are empty.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -DMADE_DIRS=${CMAKE_BINARY_DIR}/install_made_dirs.txt -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing what make install installed"
  VERBATIM)
