# The program the tests run is there: a leg's ctest before its build says so
# here, once, and its tests are not run.
#   cmake -D PROGRAM=DEFAULT -P tests/program.cmake
if(DEFINED ENV{LASTDIGIT_PROGRAM} AND NOT "$ENV{LASTDIGIT_PROGRAM}" STREQUAL "")
  set(PROGRAM "$ENV{LASTDIGIT_PROGRAM}")
endif()
if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "lastdigit: no program to test: ${PROGRAM}\n"
                      "  Build it first: its configure and build presets (docs/building.md).")
endif()
