# The files only the packages carry, and CPack: a .deb (built by dpkg-deb)
# and a .tar.gz on Linux, a .zip on Windows, made so that they are the same
# byte for byte on every build of the same sources (docs/releasing.md).
# The install() rules are beside the program's target.

include(${CMAKE_CURRENT_LIST_DIR}/notices.cmake)

set(LASTDIGIT_PACKAGE_CONTACT "The lastdigit developers <maintainers@lastdigit.invalid>" CACHE STRING
  "Maintainer named in the packages")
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
  # A zip. CPack does not strip here: the linker already has, and strip
  # would write the time into the program.
  set(CPACK_LASTDIGIT_ARCHIVE_SUFFIX .zip)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  # Debian's layout: the changelog compressed without a name or time stamp,
  # a machine-readable copyright file.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${staged}/changelog @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${staged}/copyright @ONLY)
  file(WRITE ${staged}/THIRD-PARTY-NOTICES "${LASTDIGIT_NOTICES}")
  add_custom_command(OUTPUT ${staged}/changelog.gz
    COMMAND ${LASTDIGIT_GZIP} -9nc ${staged}/changelog > ${staged}/changelog.gz
    DEPENDS ${staged}/changelog VERBATIM)
  add_custom_target(lastdigit_changelog ALL DEPENDS ${staged}/changelog.gz)

  # Debian's name for the architecture (glibc.cmake asks dpkg-architecture).
  set(deb_arch ${lastdigit_deb_arch})
  if(NOT deb_arch)
    string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" deb_arch)
    message(STATUS "lastdigit: dpkg-architecture (Debian: dpkg-dev) cannot name the architecture of "
                   "'${lastdigit_triplet}'; the packages say ${deb_arch}")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/control.in ${staged}/control @ONLY)
  set(CPACK_SYSTEM_NAME linux-${deb_arch})
  if(LASTDIGIT_STATIC)
    # A static program goes out in a .tar.gz, for any Linux; the package
    # step says there whether glibc's source is beside it (archive.cmake).
    set(CPACK_LASTDIGIT_ARCHIVE_SUFFIX .tar.gz)
    set(CPACK_LASTDIGIT_GLIBC_SOURCE_VERSION "${LASTDIGIT_GLIBC_SOURCE_VERSION}")
    file(WRITE ${staged}/glibc-source "${LASTDIGIT_GLIBC_SOURCE_VERSION}\n")
  else()
    # A dynamic one in a .deb, for Debian.
    set(CPACK_LASTDIGIT_DEB_CONTROL ${staged}/control)
    set(CPACK_LASTDIGIT_DEB_CHANGELOG ${staged}/changelog)
    set(CPACK_LASTDIGIT_DEB_FILE lastdigit_${PROJECT_VERSION}_${deb_arch}.deb)
    set(CPACK_LASTDIGIT_SHLIBS_ROOT "${lastdigit_glibc_ROOT}")
  endif()
  set(CPACK_STRIP_FILES ON)
endif()

# archive.py writes the packages from CPack's staged install tree.
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/archive.cmake)
find_package(Python3 COMPONENTS Interpreter)
set(CPACK_LASTDIGIT_PYTHON "${Python3_EXECUTABLE}")
set(CPACK_LASTDIGIT_ARCHIVE_PY ${CMAKE_CURRENT_LIST_DIR}/archive.py)
set(CPACK_LASTDIGIT_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(CPack)
