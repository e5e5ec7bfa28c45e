# The manual page: the version from project() in its header, and the date
# of the release where SOURCE_DATE_EPOCH gives it (dh sets it from the
# changelog), else the page's own; compressed without a name or time stamp,
# as Debian wants it.
find_program(LASTDIGIT_GZIP gzip REQUIRED)
file(READ ${PROJECT_SOURCE_DIR}/lastdigit.1 page)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  # string(TIMESTAMP) takes SOURCE_DATE_EPOCH for the time.
  string(TIMESTAMP date "%Y-%m-%d" UTC)
  string(REGEX REPLACE "^(\\.TH [^ ]+ 1) [^ ]+ " "\\1 ${date} " page "${page}")
endif()
string(REGEX REPLACE "^(\\.TH [^\n]*) lastdigit " "\\1 \"lastdigit ${PROJECT_VERSION}\" " page "${page}")
file(CONFIGURE OUTPUT lastdigit.1 CONTENT "${page}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/lastdigit.1)
add_custom_command(OUTPUT lastdigit.1.gz
  COMMAND ${LASTDIGIT_GZIP} -9nc lastdigit.1 > lastdigit.1.gz
  DEPENDS ${PROJECT_BINARY_DIR}/lastdigit.1 VERBATIM)
add_custom_target(lastdigit_manual ALL DEPENDS lastdigit.1.gz)
