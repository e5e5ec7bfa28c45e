# A plain configure of the sources reads nothing of release/ or debian/:
# the release and Debian's packaging build on the upstream build, never
# the other way round. CMake's trace names every file it reads and every
# command it runs.
#   cmake -D SOURCE=DIR -D WORK=DIR -P plain-build.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -D BUILD_TESTING=OFF
    --trace-expand --trace-format=json-v1 --trace-redirect=${WORK}.trace
  OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "a plain configure of ${SOURCE} failed")
endif()
file(STRINGS ${WORK}.trace read REGEX "\"(${SOURCE}/(release|debian)/[^\"]*)\"")
file(REMOVE_RECURSE ${WORK} ${WORK}.trace)
if(read)
  list(GET read 0 first)
  message(FATAL_ERROR "a plain configure reads the release's or Debian's files: ${first}")
endif()
