# Run by CPack's External generator on the staged install tree.
if(NOT CPACK_LASTDIGIT_PYTHON)
  message(FATAL_ERROR "lastdigit: packaging needs Python 3 (Debian: python3)")
endif()
# The packages' time stamp: SOURCE_DATE_EPOCH, or else the last commit's time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${CPACK_LASTDIGIT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR commit_time STREQUAL "")
    string(TIMESTAMP commit_time "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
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
    COMMAND ${CPACK_LASTDIGIT_PYTHON} ${CPACK_LASTDIGIT_ARCHIVE_PY} ${CPACK_TEMPORARY_DIRECTORY}
            ${CPACK_LASTDIGIT_DEB_CONTROL} ${deb}
    COMMAND_ERROR_IS_FATAL ANY)
endif()
