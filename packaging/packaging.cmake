# The files only the tarballs and zips carry, and ${staged}/package, which
# tells packaging/build-all what to make of the installed tree: a .tar.gz
# for a static Linux program, a .zip on Windows, the same byte for byte
# on every build of the same sources (docs/releasing.md). The install()
# rules are beside the program's target.

include(${CMAKE_CURRENT_LIST_DIR}/notices.cmake)

set(staged ${PROJECT_BINARY_DIR}/packaging)
lastdigit_components_write(${staged}/components.json)

if(WIN32)
  # A Windows user's texts, with CR LF.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/README-windows.txt.in ${staged}/README.txt @ONLY NEWLINE_STYLE CRLF)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REPLACE "\n" "\r\n" licence "${licence}")
  string(REPLACE "\n" "\r\n" notices "${LASTDIGIT_NOTICES}")
  file(WRITE ${staged}/LICENSE.txt "${licence}")
  file(WRITE ${staged}/THIRD-PARTY-NOTICES.txt "${notices}")
  # A zip. Not stripped: the linker already has, and strip would write the
  # time into the program.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(package "kind=zip\nname=${PROJECT_NAME}-${PROJECT_VERSION}-win64\nstrip=OFF\n")
  else()
    set(package "kind=zip\nname=${PROJECT_NAME}-${PROJECT_VERSION}-win32\nstrip=OFF\n")
  endif()
else()
  # The notices, and what this build links for the comment of the Debian
  # copyright file that build-all puts in a .tar.gz.
  file(WRITE ${staged}/THIRD-PARTY-NOTICES "${LASTDIGIT_NOTICES}")
  file(WRITE ${staged}/copyright-comment "${LASTDIGIT_COPYRIGHT_COMMENT}")

  # A static program goes out in a .tar.gz, for any Linux, named by Debian's
  # name for the architecture (glibc.cmake asks dpkg-architecture); build-all
  # says there whether glibc's source is beside it (archive.py). A dynamic
  # one goes out in a .deb, which the source package in debian/ builds.
  set(package "")
  if(LASTDIGIT_STATIC AND NOT lastdigit_deb_arch)
    set(lastdigit_packaging_off "dpkg-architecture (Debian: dpkg-dev) is missing, which names the Debian architecture")
  elseif(LASTDIGIT_STATIC)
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
  if(lastdigit_packaging_off)
    message(STATUS "lastdigit: packaging off: ${lastdigit_packaging_off}")
  endif()
endif()
