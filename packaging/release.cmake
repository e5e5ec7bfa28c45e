# A release's version and date: the newest entry of debian/changelog, the
# one place they are written. project() and the manual page's header must
# agree with it (CMakeLists.txt checks), and the entry's time is every
# package's time stamp, as Debian's tools take it from a changelog. Sets
# out_VERSION (the upstream version, without the Debian revision), out_DATE
# (YYYY-MM-DD, as the entry writes it), out_EPOCH and out_MAINTAINER, who
# signed the entry, which must be debian/control's Maintainer.
# build-all runs it in script mode, which prints the time stamp:
#   cmake -D LASTDIGIT_SOURCES=FOLDER -P packaging/release.cmake
cmake_policy(VERSION 3.25)

function(lastdigit_release changelog out)
  file(STRINGS ${changelog} head LIMIT_COUNT 1)
  if(NOT head MATCHES "^lastdigit \\(([0-9][^) ]*)-[0-9][^) -]*\\) [a-z-]+")
    message(FATAL_ERROR "lastdigit: the first line of ${changelog} is not a changelog entry's: ${head}")
  endif()
  set(version ${CMAKE_MATCH_1})
  file(STRINGS ${changelog} trailer REGEX "^ -- " LIMIT_COUNT 1)
  set(signer "")
  if(trailer MATCHES "^ -- (.*)  [A-Z][a-z][a-z], ")
    set(signer "${CMAKE_MATCH_1}")
  endif()
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(epoch "")
  if(trailer MATCHES "  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$")
    list(FIND months ${CMAKE_MATCH_2} m)
    math(EXPR m "${m} + 1")
    set(d ${CMAKE_MATCH_1})
    set(y ${CMAKE_MATCH_3})
    math(EXPR clock "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
    math(EXPR zone "${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60")
    if(CMAKE_MATCH_7 STREQUAL "-")
      math(EXPR zone "-${zone}")
    endif()
    # Days since 1970-01-01, counting years from March so that a leap day
    # ends its year.
    math(EXPR ym "${y} - (12 - ${m}) / 10")
    math(EXPR days "365 * ${ym} + ${ym} / 4 - ${ym} / 100 + ${ym} / 400 + (153 * ((${m} + 9) % 12) + 2) / 5 + ${d} - 1 - 719468")
    math(EXPR epoch "${days} * 86400 + ${clock} - ${zone}")
    math(EXPR m "100 + ${m}")
    math(EXPR d "100 + ${d}")
    string(SUBSTRING ${m} 1 2 m)
    string(SUBSTRING ${d} 1 2 d)
    set(date "${y}-${m}-${d}")
  endif()
  if(epoch STREQUAL "" OR m STREQUAL "00")
    message(FATAL_ERROR "lastdigit: the newest entry of ${changelog} has no trailer line with a date")
  endif()
  get_filename_component(debian ${changelog} DIRECTORY)
  file(STRINGS ${debian}/control maintainer REGEX "^Maintainer: " LIMIT_COUNT 1)
  string(REGEX REPLACE "^Maintainer: " "" maintainer "${maintainer}")
  if(NOT signer STREQUAL maintainer)
    message(FATAL_ERROR "lastdigit: the newest entry of ${changelog} is signed by '${signer}', "
                        "not by debian/control's Maintainer, '${maintainer}'")
  endif()
  set(${out}_VERSION ${version} PARENT_SCOPE)
  set(${out}_DATE ${date} PARENT_SCOPE)
  set(${out}_EPOCH ${epoch} PARENT_SCOPE)
  set(${out}_MAINTAINER "${maintainer}" PARENT_SCOPE)
endfunction()

if(DEFINED LASTDIGIT_SOURCES AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  lastdigit_release(${LASTDIGIT_SOURCES}/debian/changelog release)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${release_EPOCH}")
endif()
