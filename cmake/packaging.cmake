# The programs as a system installs them: their installed names, the man
# pages made from their own --help and --version (help2man runs the built
# programs, so a page cannot say other than the program does), the rules of
# "make install" and the Debian package CPack builds ("make deb"). The build
# names stay start, mkkit and kitdump; the tests and the demo run those.

# The documents go under the package's name, not the project's.
set(CMAKE_INSTALL_DOCDIR share/doc/zelvo-installer)
include(GNUInstallDirs)
find_program(HELP2MAN help2man REQUIRED)
# Installing and packaging take the programs as built ("make install" and
# "make deb" build them first), never rebuild the whole tree, tests and
# all, from under a test that packages them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

# "start" alone is too common a word for a bin directory.
set(ZEL_TARGETS start mkkit kitdump)
set(ZEL_INSTALLED zelvo-start zelvo-mkkit zelvo-kitdump)
set(ZEL_SUMMARIES
  "install the ZELVO accounting package from its diskettes onto DOS drives"
  "build a ZELVO installation kit on diskette folders from a manifest"
  "show and check what a ZELVO installation kit holds")

set(ZEL_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${ZEL_MAN_DIR})
set(ZEL_MAN_PAGES "")
foreach(target name summary IN ZIP_LISTS ZEL_TARGETS ZEL_INSTALLED ZEL_SUMMARIES)
  set(others "")
  foreach(other ${ZEL_INSTALLED})
    if(NOT other STREQUAL name)
      string(APPEND others ".BR ${other} (1),\n")
    endif()
  endforeach()
  file(WRITE ${ZEL_MAN_DIR}/${name}.h2m "[SEE ALSO]\n${others}.BR dosbox (1)\n")
  # The page is made from a link of the installed name, so that the program
  # prints its usage and version under that name.
  add_custom_command(
    OUTPUT ${ZEL_MAN_DIR}/${name}.1.gz
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${target}> ${ZEL_MAN_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${HELP2MAN} --no-info --section=1 --source=ZELVO --manual "User Commands"
            --name=${summary} --include=${ZEL_MAN_DIR}/${name}.h2m
            --output=${ZEL_MAN_DIR}/${name}.1 ${ZEL_MAN_DIR}/${name}
    COMMAND gzip -9nf ${ZEL_MAN_DIR}/${name}.1
    DEPENDS ${target} ${ZEL_MAN_DIR}/${name}.h2m
    COMMENT "Man page of ${name}"
    VERBATIM)
  list(APPEND ZEL_MAN_PAGES ${ZEL_MAN_DIR}/${name}.1.gz)

  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${name})
  # install(PROGRAMS) knows no stripping; a package (and install --strip)
  # carries the programs without their debugging sections.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
  install(FILES ${ZEL_MAN_DIR}/${name}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${ZEL_MAN_PAGES})
install(FILES README.md tools/MANIFEST.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package. The libraries the programs link come from
# dpkg-shlibdeps; libarchive, libcrypto and libseccomp are declared by
# hand, since the installer opens them only at first use (dlopen), where
# dpkg-shlibdeps does not look.
# The programs the installer and its users start are recommended: DOSBox
# runs what was installed, mtools reads diskette images, bubblewrap fences
# the kit's own programs (from the first Debian 12 bubblewrap that binds a
# directory by its handle, as every program's sandbox does).
set(ZEL_PACKAGE_MAINTAINER "ZELVO installer maintainers <installer@zelvo.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvo-installer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZEL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installer of the ZELVO accounting package for DOS drives")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "zelvo-start is the full-screen installer of the ZELVO accounting package,
carried over from DOS: host directories stand for DOS drives, so that what
it installs runs under a DOS emulator. zelvo-mkkit builds an installation
kit on diskette folders from a manifest, and zelvo-kitdump shows and checks
what a kit holds.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
get_target_property(ZEL_CORE_LIBRARIES zelcore LINK_LIBRARIES)
if(NOT "PkgConfig::LIBARCHIVE" IN_LIST ZEL_CORE_LIBRARIES)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libarchive13, libssl3, libseccomp2")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dosbox, mtools, bubblewrap (>= 0.8.0-2+deb12u1)")
include(CPack)
