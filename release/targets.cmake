# The release's targets, as CMake itself resolves CMakePresets.json: every
# configure preset whose cache variables (each configures an empty project
# beside a copy of the presets) make a static Linux program, a .tar.gz (and
# the source package's .deb of its architecture), or a Windows one, a .zip.
# A target's compiler comes in the Debian packages of its preset's
# "vendor": {"lastdigit": {"debian-packages": ...}}; its emulator is its
# test preset's LASTDIGIT_LAUNCHER.
#   cmake -D LIST=WHAT [-D SOURCE=FOLDER] -P release/targets.cmake
# reads SOURCE's CMakeLists.txt and CMakePresets.json (default: this file's
# parent) and prints, for WHAT:
#   targets        NAME KIND ARCH GLIBC LAUNCHER COMPILER PACKAGE... a line:
#                  KIND tarball or zip; ARCH a tarball's Debian architecture,
#                  whose .deb the source package makes too; GLIBC yes where
#                  the build fetches the glibc of ARCH (LASTDIGIT_DEBIAN_GLIBC);
#                  LAUNCHER the emulator of its tests; "-" where there is none
#   packages       every target's packages, on one line
#   architectures  the Debian architectures apt must know besides the
#                  machine's (dpkg-architecture names a cross compiler's)
# Included, it only sets these lists (release/checks/check-targets.cmake).
if(NOT SOURCE)
  get_filename_component(SOURCE ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
endif()
file(STRINGS ${SOURCE}/CMakeLists.txt minimum REGEX "^cmake_minimum_required" LIMIT_COUNT 1)
string(REGEX MATCH "[0-9][0-9.]*" minimum "${minimum}")
cmake_policy(VERSION ${minimum})
file(READ ${SOURCE}/CMakePresets.json presets)

# The names `cmake --list-presets=KIND` shows, in the file's order.
function(listed kind out)
  execute_process(COMMAND ${CMAKE_COMMAND} --list-presets=${kind} WORKING_DIRECTORY ${SOURCE}
    OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "\n  \"[^\"]+\"" names "${text}")
  list(TRANSFORM names REPLACE "^\n  \"(.*)\"$" "\\1")
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# A field of the preset NAME of GROUP itself (a path of JSON keys), or "".
function(own_field group name out)
  set(${out} "" PARENT_SCOPE)
  string(JSON n LENGTH "${presets}" ${group})
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    string(JSON this GET "${presets}" ${group} ${i} name)
    if(this STREQUAL name)
      string(JSON value ERROR_VARIABLE missing GET "${presets}" ${group} ${i} ${ARGN})
      if(NOT missing)
        set(${out} "${value}" PARENT_SCOPE)
      endif()
      return()
    endif()
  endforeach()
endfunction()

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE native OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
find_program(dpkg_architecture dpkg-architecture)
listed(configure configures)
# CMake 4 no longer prints a preset's variables with -N: an empty project
# prints them.
string(RANDOM LENGTH 12 tag)
set(probe "$ENV{TMPDIR}")
if(NOT probe)
  set(probe /tmp)
endif()
set(probe "${probe}/lastdigit-presets-${tag}")
set(vars CMAKE_SYSTEM_NAME CMAKE_CXX_COMPILER LASTDIGIT_STATIC LASTDIGIT_DEBIAN_GLIBC)
file(WRITE ${probe}/CMakeLists.txt "cmake_minimum_required(VERSION ${minimum})\nproject(probe LANGUAGES NONE)\n"
  "foreach(v ${vars})\n  message(\"@\${v}=\${\${v}}@\")\nendforeach()\n")
configure_file(${SOURCE}/CMakePresets.json ${probe}/CMakePresets.json COPYONLY)
# The targets' lines, their packages, the architectures apt must know, and
# the packaged ones.
set(targets "")
set(packages "")
set(architectures "")
set(packaged "")
foreach(name IN LISTS configures)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset ${name} -B ${probe}/${name} WORKING_DIRECTORY ${probe}
    OUTPUT_QUIET ERROR_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE_RECURSE ${probe})
    message(FATAL_ERROR "lastdigit: cmake --preset ${name} fails on an empty project:\n${text}")
  endif()
  foreach(var IN LISTS vars)
    set(${var} "")
    if(text MATCHES "@${var}=([^@]*)@")
      set(${var} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT CMAKE_CXX_COMPILER)
    set(CMAKE_CXX_COMPILER c++)
  endif()
  own_field(configurePresets ${name} shown_${name} displayName)
  # A static program, a tarball, has a Debian architecture: a cross
  # compiler's as dpkg-architecture names it (without dpkg-dev, as the
  # displayName does in brackets), else the machine's.
  set(kind tarball)
  set(arch "")
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(kind zip)
  elseif(NOT LASTDIGIT_STATIC)
    continue()
  elseif(NOT CMAKE_CXX_COMPILER MATCHES "^(.*-linux-gnu[a-z0-9]*)-g\\+\\+$")
    set(arch ${native})
  elseif(NOT dpkg_architecture)
    string(REGEX MATCH "\\(([a-z0-9]+)\\)" arch "${shown_${name}}")
    set(arch "${CMAKE_MATCH_1}")
  else()
    # -f: dpkg-buildpackage's DEB_HOST_ARCH in the environment must not win.
    execute_process(COMMAND ${dpkg_architecture} -f -t${CMAKE_MATCH_1} -qDEB_HOST_ARCH
      OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT arch)
      message(FATAL_ERROR "lastdigit: dpkg-architecture cannot name the architecture of ${CMAKE_CXX_COMPILER}")
    endif()
  endif()
  list(APPEND targets ${name})
  set(arch_${name} ${arch})
  own_field(configurePresets ${name} line vendor lastdigit debian-packages)
  separate_arguments(own UNIX_COMMAND "${line}")
  list(JOIN own " " line)
  own_field(testPresets ${name} launcher environment LASTDIGIT_LAUNCHER)
  if(NOT launcher)
    set(launcher -)
  endif()
  # Apt must know the architectures whose glibc a cross build fetches, and
  # those a package is named for (wine32:i386).
  set(glibc no)
  if(LASTDIGIT_DEBIAN_GLIBC)
    set(glibc yes)
    list(APPEND architectures ${arch})
  endif()
  if(arch)
    list(APPEND packaged ${arch})
  else()
    set(arch -)
  endif()
  string(APPEND targets_text "${name} ${kind} ${arch} ${glibc} ${launcher} ${CMAKE_CXX_COMPILER} ${line}\n")
  list(APPEND packages ${own})
  list(FILTER own INCLUDE REGEX ":[a-z0-9]+$")
  list(TRANSFORM own REPLACE "^.*:" "")
  list(APPEND architectures ${own})
endforeach()
file(REMOVE_RECURSE ${probe})
if(NOT targets)
  message(FATAL_ERROR "lastdigit: CMakePresets.json names no target")
endif()
list(REMOVE_DUPLICATES packages)
list(REMOVE_DUPLICATES architectures)
list(REMOVE_ITEM architectures ${native})
list(SORT architectures)

if(NOT CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  return()
elseif(LIST STREQUAL "targets")
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${targets_text}")
elseif(LIST MATCHES "^(packages|architectures)$")
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${${LIST}})
else()
  message(FATAL_ERROR "usage: cmake -D LIST=targets|packages|architectures -P release/targets.cmake")
endif()
