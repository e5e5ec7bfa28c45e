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
set(archive ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}${CPACK_LASTDIGIT_ARCHIVE_SUFFIX})
set(CPACK_EXTERNAL_BUILT_PACKAGES ${archive})
execute_process(
  COMMAND ${CPACK_LASTDIGIT_PYTHON} ${CPACK_LASTDIGIT_ARCHIVE_PY} ${CPACK_TEMPORARY_DIRECTORY}
          ${CPACK_PACKAGE_FILE_NAME} ${archive}
  COMMAND_ERROR_IS_FATAL ANY)
if(CPACK_LASTDIGIT_DEB_CONTROL)
  set(deb ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_LASTDIGIT_DEB_FILE})
  list(APPEND CPACK_EXTERNAL_BUILT_PACKAGES ${deb})
  execute_process(
    COMMAND ${CPACK_LASTDIGIT_PYTHON} ${CPACK_LASTDIGIT_ARCHIVE_PY} --deb ${CPACK_TEMPORARY_DIRECTORY}
            ${CPACK_LASTDIGIT_DEB_CONTROL} ${CPACK_LASTDIGIT_DEB_CHANGELOG} ${deb}
    COMMAND_ERROR_IS_FATAL ANY)
endif()
