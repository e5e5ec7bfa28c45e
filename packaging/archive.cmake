# Run by CPack's External generator on the staged install tree.
if(NOT CPACK_LASTDIGIT_PYTHON)
  message(FATAL_ERROR "lastdigit: packaging needs Python 3 (Debian: python3)")
endif()
# The packages' time stamp: SOURCE_DATE_EPOCH; or the one a source archive
# records; or the last commit's time, when the sources are a git work tree
# of their own; or else now.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(recorded ${CPACK_LASTDIGIT_SOURCE_DIR}/packaging/source-date-epoch)
  if(EXISTS ${recorded})
    file(STRINGS ${recorded} stamp LIMIT_COUNT 1 REGEX "^[0-9]+$")
  else()
    execute_process(COMMAND git -C ${CPACK_LASTDIGIT_SOURCE_DIR} rev-parse --show-toplevel
      OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
    if(rc EQUAL 0 AND top)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${CPACK_LASTDIGIT_SOURCE_DIR}" source_dir)
      if(top STREQUAL source_dir)
        execute_process(COMMAND git -C ${CPACK_LASTDIGIT_SOURCE_DIR} log -1 --format=%ct
          OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      endif()
    endif()
  endif()
  if(NOT stamp MATCHES "^[0-9]+$")
    message(WARNING "lastdigit: no time stamp recorded for these sources; the packages carry this moment's")
    string(TIMESTAMP stamp "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${stamp})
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
