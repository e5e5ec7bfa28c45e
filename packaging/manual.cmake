# The manual page: the version from project() in its header, which must
# carry the release's date, compressed without a name or time stamp, as
# Debian wants it. Sets LASTDIGIT_GZIP, which the changelog needs too.
find_program(LASTDIGIT_GZIP gzip REQUIRED)
file(READ ${PROJECT_SOURCE_DIR}/lastdigit.1 page)
if(NOT page MATCHES "^\\.TH [^ ]+ 1 ${lastdigit_release_DATE} ")
  message(FATAL_ERROR "lastdigit: the header of lastdigit.1 must carry the release's date, "
                      "${lastdigit_release_DATE}, as debian/changelog's newest entry has it")
endif()
string(REGEX REPLACE "^(\\.TH [^\n]*) lastdigit " "\\1 \"lastdigit ${PROJECT_VERSION}\" " page "${page}")
file(CONFIGURE OUTPUT lastdigit.1 CONTENT "${page}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/lastdigit.1)
add_custom_command(OUTPUT lastdigit.1.gz
  COMMAND ${LASTDIGIT_GZIP} -9nc lastdigit.1 > lastdigit.1.gz
  DEPENDS ${PROJECT_BINARY_DIR}/lastdigit.1 VERBATIM)
add_custom_target(lastdigit_manual ALL DEPENDS lastdigit.1.gz)
