# Run by CPack's External generator on the staged install tree.
if(NOT CPACK_LASTDIGIT_PYTHON)
  message(FATAL_ERROR "lastdigit: packaging needs Python 3 (Debian: python3)")
endif()
# The packages' time stamp: SOURCE_DATE_EPOCH, or the release's date
# (release.cmake).
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)
  lastdigit_release(${CPACK_LASTDIGIT_SOURCE_DIR}/packaging/changelog.in release)
  set(ENV{SOURCE_DATE_EPOCH} ${release_EPOCH})
endif()
set(name ${CPACK_PACKAGE_FILE_NAME})
# A static Linux program embeds glibc: whether its source is beside the
# package is decided here, by looking, and said in the notices and in the
# file's name. packaging/build-all gives the folder it put the sources in
# (cpack -D CPACK_LASTDIGIT_SOURCES=FOLDER); nothing else can.
if(DEFINED CPACK_LASTDIGIT_GLIBC_SOURCE_VERSION)
  set(v ${CPACK_LASTDIGIT_GLIBC_SOURCE_VERSION})
  set(src glibc-source_${v}_all.deb)
  set(own lastdigit-${CPACK_PACKAGE_VERSION}.tar.gz)
  set(beside OFF)
  if(CPACK_LASTDIGIT_SOURCES AND EXISTS ${CPACK_LASTDIGIT_SOURCES}/${src} AND EXISTS ${CPACK_LASTDIGIT_SOURCES}/${own})
    execute_process(COMMAND dpkg-deb -f ${CPACK_LASTDIGIT_SOURCES}/${src} Package Version
      OUTPUT_VARIABLE fields RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0 AND fields STREQUAL "Package: glibc-source\nVersion: ${v}\n")
      set(beside ON)
    endif()
  endif()
  if(beside)
    string(CONCAT status "This package's sources\n"
      "  This package was released with those sources beside it, in the folder\n"
      "  sources/ of its release:\n    ${src}\n    ${own}\n"
      "  Whoever passes it on must pass those on with it.\n")
  else()
    string(CONCAT status "NOT FOR REDISTRIBUTION\n"
      "  This package was made without glibc's source,\n    ${src}\n"
      "  beside it, which LGPL-2.1 section 6 requires of whoever passes on a\n"
      "  program that embeds glibc. Use and test it, but do not pass it on.\n")
    string(APPEND name -not-for-redistribution)
  endif()
  set(notices ${CPACK_TEMPORARY_DIRECTORY}/share/doc/lastdigit/THIRD-PARTY-NOTICES)
  file(READ ${notices} text)
  string(FIND "${text}" "\n==== " at)
  string(SUBSTRING "${text}" 0 ${at} head)
  string(SUBSTRING "${text}" ${at} -1 tail)
  file(WRITE ${notices} "${head}${status}${tail}")
endif()
if(CPACK_LASTDIGIT_DEB_CONTROL)
  # A dynamic Linux program goes out as a .deb.
  set(deb ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_LASTDIGIT_DEB_FILE})
  set(CPACK_EXTERNAL_BUILT_PACKAGES ${deb})
  execute_process(
    COMMAND ${CPACK_LASTDIGIT_PYTHON} ${CPACK_LASTDIGIT_ARCHIVE_PY} --deb ${CPACK_TEMPORARY_DIRECTORY}
            ${CPACK_LASTDIGIT_DEB_CONTROL} ${CPACK_LASTDIGIT_DEB_CHANGELOG} ${deb} ${CPACK_LASTDIGIT_SHLIBS_ROOT}
    COMMAND_ERROR_IS_FATAL ANY)
else()
  set(archive ${CPACK_TOPLEVEL_DIRECTORY}/${name}${CPACK_LASTDIGIT_ARCHIVE_SUFFIX})
  set(CPACK_EXTERNAL_BUILT_PACKAGES ${archive})
  execute_process(
    COMMAND ${CPACK_LASTDIGIT_PYTHON} ${CPACK_LASTDIGIT_ARCHIVE_PY} ${CPACK_TEMPORARY_DIRECTORY} ${name} ${archive}
    COMMAND_ERROR_IS_FATAL ANY)
endif()
