# Run by CPack's External generator on the staged install tree.
if(NOT CPACK_LASTDIGIT_PYTHON)
  message(FATAL_ERROR "lastdigit: packaging needs Python 3 (Debian: python3)")
endif()
set(archive ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}${CPACK_LASTDIGIT_ARCHIVE_SUFFIX})
execute_process(
  COMMAND ${CPACK_LASTDIGIT_PYTHON} ${CPACK_LASTDIGIT_ARCHIVE_PY} ${CPACK_TEMPORARY_DIRECTORY}
          ${CPACK_PACKAGE_FILE_NAME} ${archive}
  COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_EXTERNAL_BUILT_PACKAGES ${archive})
