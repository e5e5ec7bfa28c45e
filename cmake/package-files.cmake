# The files only the tarballs and zips carry, and ${staged}/package, which
# tells release/build-all what to make of the installed tree: a .tar.gz
# for a static Linux program, a .zip on Windows, the same byte for byte
# on every build of the same sources (docs/releasing.md). The install()
# rules are beside the program's target.

include(${CMAKE_CURRENT_LIST_DIR}/notices.cmake)

set(staged ${PROJECT_BINARY_DIR}/packaging)
if(WIN32)
  # A Windows user's texts, with CR LF.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/README-windows.txt.in ${staged}/README.txt @ONLY NEWLINE_STYLE CRLF)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REPLACE "\n" "\r\n" licence "${licence}")
  file(WRITE ${staged}/LICENSE.txt "${licence}")
  # The record and the notices (with CR LF), once the link map shows which
  # of mingw-w64's files the program holds, with those files' licences.
  lastdigit_components_write(${staged}/components.in.json)
  file(WRITE ${staged}/THIRD-PARTY-NOTICES.in.txt "${LASTDIGIT_NOTICES}")
  set(map ${PROJECT_BINARY_DIR}/lastdigit.map)
  target_link_options(lastdigit PRIVATE LINKER:-Map=${map})
  # The folder of mingw-w64's libraries, where notices.cmake found libmingwex.a.
  get_filename_component(mingw_libdir "${lastdigit_libmingwex.a_path}" DIRECTORY)
  if(NOT mingw_libdir OR NOT CMAKE_OBJDUMP OR NOT CMAKE_AR)
    message(FATAL_ERROR "lastdigit: the notices need the toolchain's ar, objdump and libmingwex.a")
  endif()
  add_custom_command(OUTPUT ${staged}/components.json ${staged}/THIRD-PARTY-NOTICES.txt
    COMMAND ${CMAKE_COMMAND} -D MAP=${map} -D LIBDIR=${mingw_libdir} -D AR=${CMAKE_AR}
      -D OBJDUMP=${CMAKE_OBJDUMP} -D STAGED=${staged} -P ${CMAKE_CURRENT_LIST_DIR}/mingw-linked.cmake
    DEPENDS lastdigit ${staged}/components.in.json ${staged}/THIRD-PARTY-NOTICES.in.txt
      ${CMAKE_CURRENT_LIST_DIR}/licenses/mingw-w64.txt ${CMAKE_CURRENT_LIST_DIR}/mingw-linked.cmake
      ${CMAKE_CURRENT_LIST_DIR}/components.cmake
    VERBATIM)
  add_custom_target(lastdigit_mingw_linked ALL DEPENDS ${staged}/components.json ${staged}/THIRD-PARTY-NOTICES.txt)
  # A zip. Not stripped: the linker already has, and strip would write the
  # time into the program.
  math(EXPR bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(package "kind=zip\nname=${PROJECT_NAME}-${PROJECT_VERSION}-win${bits}\nstrip=OFF\n")
else()
  lastdigit_components_write(${staged}/components.json)
  file(WRITE ${staged}/THIRD-PARTY-NOTICES "${LASTDIGIT_NOTICES}")

  # A static program goes out in a .tar.gz, for any Linux, named by Debian's
  # name for the architecture (glibc.cmake asks dpkg-architecture); build-all
  # says there whether glibc's source is beside it (pack.py). A dynamic
  # one goes out in a .deb, which the source package in debian/ builds.
  set(package "")
  if(LASTDIGIT_STATIC AND NOT lastdigit_deb_arch)
    message(STATUS "lastdigit: packaging off: dpkg-architecture (Debian: dpkg-dev) is missing, which names the Debian architecture")
  elseif(LASTDIGIT_STATIC)
    file(WRITE ${staged}/copyright-comment "${LASTDIGIT_COPYRIGHT_COMMENT}")
    set(package "kind=tarball\nname=${PROJECT_NAME}-${PROJECT_VERSION}-linux-${lastdigit_deb_arch}\nstrip=ON\n")
    string(APPEND package "glibc_source=${LASTDIGIT_GLIBC_SOURCE_VERSION}\n")
    if(lastdigit_not_for_release)
      string(APPEND package "not_for_release=${lastdigit_not_for_release}\n")
    endif()
  endif()
endif()

# What build-all reads, one NAME=VALUE a line.
if(package)
  string(APPEND package "version=${PROJECT_VERSION}\n")
  file(WRITE ${staged}/package "${package}")
else()
  file(REMOVE ${staged}/package)
endif()
