# The packages' time stamp for the sources in a folder: the one an unpacked
# source archive records in packaging/source-date-epoch, or else the last
# commit's time when the folder is a git work tree of its own (never that of
# an enclosing repository); empty when neither tells. archive.cmake includes
# this; build-all runs it, and it prints the stamp:
#   cmake -D LASTDIGIT_SOURCES=FOLDER -P packaging/source-date.cmake
function(lastdigit_source_date sources out)
  set(stamp "")
  if(EXISTS ${sources}/packaging/source-date-epoch)
    file(STRINGS ${sources}/packaging/source-date-epoch stamp LIMIT_COUNT 1 REGEX "^[0-9]+$")
  else()
    execute_process(COMMAND git -C ${sources} rev-parse --show-toplevel
      OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
    if(rc EQUAL 0 AND top)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${sources}" sources)
      if(top STREQUAL sources)
        execute_process(COMMAND git -C ${sources} log -1 --format=%ct
          OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      endif()
    endif()
  endif()
  if(NOT stamp MATCHES "^[0-9]+$")
    set(stamp "")
  endif()
  set(${out} "${stamp}" PARENT_SCOPE)
endfunction()

if(DEFINED LASTDIGIT_SOURCES AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  lastdigit_source_date(${LASTDIGIT_SOURCES} stamp)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${stamp}")
endif()
