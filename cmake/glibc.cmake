# The target's Debian architecture, and the glibc the program is compiled
# and linked against. With LASTDIGIT_DEBIAN_GLIBC, release/fetch-glibc
# puts that architecture's current libc6-dev in ${PROJECT_BINARY_DIR}/glibc
# and the build takes glibc's headers, start-up files and libraries from
# there, not from the cross compiler's own (older) copy; a link map shows
# which were used. Sets lastdigit_triplet, lastdigit_deb_arch and, with the
# option, lastdigit_glibc_ROOT and each field of release/fetch-glibc's
# record (lastdigit_glibc_KIND, _DEV_PACKAGE, _DEV_VERSION, _DEV_SHA256,
# _SOURCE_VERSION...). A build against the cross compiler's own glibc, where
# Debian has no other for the architecture, sets lastdigit_not_for_release
# to the reason; its packages say so.
#
# In script mode it checks a link map, ROOT one folder or a list of them:
#   cmake -D MAP=FILE -D ROOT=FOLDER -P cmake/glibc.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  file(STRINGS ${MAP} loads REGEX "^LOAD ")
  set(seen "")
  foreach(line IN LISTS loads)
    string(REGEX REPLACE "^LOAD " "" file "${line}")
    get_filename_component(name "${file}" NAME)
    if(name MATCHES "^([Sr]?crt1\\.o|crt[in]\\.o|libc\\.(a|so.*)|libc_nonshared\\.a|libm\\.(a|so.*)|libm-.*|libmvec.*|ld.*\\.so.*)$")
      file(REAL_PATH "${file}" real)
      set(inside OFF)
      foreach(root IN LISTS ROOT)
        string(FIND "${real}" "${root}/" at)
        if(at EQUAL 0)
          set(inside ON)
        endif()
      endforeach()
      if(NOT inside)
        message(FATAL_ERROR "lastdigit: the link took ${file} from outside ${ROOT}")
      endif()
      list(APPEND seen ${name})
    endif()
  endforeach()
  if(NOT seen MATCHES "crt1\\.o" OR NOT seen MATCHES "libc\\.")
    message(FATAL_ERROR "lastdigit: the link map ${MAP} shows no crt1.o or libc")
  endif()
  return()
endif()

set(lastdigit_triplet ${CMAKE_LIBRARY_ARCHITECTURE})
if(NOT lastdigit_triplet)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
    OUTPUT_VARIABLE lastdigit_triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
find_program(LASTDIGIT_DPKG_ARCHITECTURE dpkg-architecture)
set(lastdigit_deb_arch "")
if(LASTDIGIT_DPKG_ARCHITECTURE AND lastdigit_triplet)
  execute_process(COMMAND ${LASTDIGIT_DPKG_ARCHITECTURE} -f -t${lastdigit_triplet} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE lastdigit_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

option(LASTDIGIT_DEBIAN_GLIBC
  "Compile and link against the target architecture's current Debian libc6-dev, fetched by apt into the build tree"
  OFF)
set(LASTDIGIT_GLIBC_LIBS "" CACHE PATH
  "A folder of glibc's libc.a, libm.a and start-up files (crt1.o...) to link instead of Debian's: a changed glibc, relinked as the LGPL allows")
set(lastdigit_glibc_ROOT "")
set(lastdigit_glibc_KIND "")
set(lastdigit_not_for_release "")
if(LASTDIGIT_DEBIAN_GLIBC)
  if(NOT lastdigit_deb_arch)
    message(FATAL_ERROR "lastdigit: LASTDIGIT_DEBIAN_GLIBC needs dpkg-architecture (Debian: dpkg-dev) "
                        "to name the architecture of '${lastdigit_triplet}'")
  endif()
  # Through bash, so that it runs from a file system mounted noexec too.
  find_program(LASTDIGIT_BASH bash REQUIRED)
  execute_process(COMMAND ${LASTDIGIT_BASH} ${PROJECT_SOURCE_DIR}/release/fetch-glibc ${lastdigit_deb_arch}
    ${PROJECT_BINARY_DIR}/glibc RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lastdigit: release/fetch-glibc could not get the ${lastdigit_deb_arch} glibc")
  endif()
  file(STRINGS ${PROJECT_BINARY_DIR}/glibc/info info)
  foreach(line IN LISTS info)
    if(line MATCHES "^([a-z0-9_]+)=(.*)$")
      string(TOUPPER ${CMAKE_MATCH_1} name)
      set(lastdigit_glibc_${name} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(lastdigit_glibc_ROOT ${PROJECT_BINARY_DIR}/glibc/root)
  message(STATUS "lastdigit: glibc ${lastdigit_glibc_SOURCE_VERSION} of ${lastdigit_deb_arch} (${lastdigit_glibc_KIND})")
  if(lastdigit_glibc_KIND STREQUAL "cross")
    string(CONCAT lastdigit_not_for_release "it is linked with the cross compiler's own glibc, "
      "${lastdigit_glibc_DEV_PACKAGE} ${lastdigit_glibc_DEV_VERSION}, which no security update reaches: "
      "no Debian suite that apt reads carries ${lastdigit_deb_arch}")
    message(STATUS "lastdigit: not for release: ${lastdigit_not_for_release}")
  endif()

  if(lastdigit_glibc_KIND STREQUAL "multiarch")
    # glibc's headers go right after the compiler's own, before the cross
    # compiler's copy of them, which stays for the kernel's headers; the
    # C++ headers stay first, as their #include_next needs.
    set(root ${lastdigit_glibc_ROOT})
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE machine OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} --sysroot=${root} -xc++ -E -v /dev/null
      OUTPUT_QUIET ERROR_VARIABLE verbose)
    string(REGEX MATCH "#include <...> search starts here:\n(.*)\nEnd of search list" found "${verbose}")
    string(REGEX REPLACE "\n *" ";" searched "${CMAKE_MATCH_1}")
    string(STRIP "${searched}" searched)
    set(includes "")
    set(placed OFF)
    foreach(dir IN LISTS searched)
      string(STRIP "${dir}" dir)
      file(REAL_PATH "${dir}" real)
      string(FIND "${real}" "${root}/" in_root)
      if(in_root EQUAL 0 OR dir STREQUAL "")
        continue()
      endif()
      if(NOT placed AND real MATCHES "/${machine}/include$")
        list(APPEND includes ${root}/usr/include/${lastdigit_glibc_TRIPLET} ${root}/usr/include)
        set(placed ON)
      endif()
      list(APPEND includes "${dir}")
    endforeach()
    if(NOT placed)
      message(FATAL_ERROR "lastdigit: cannot find the cross compiler's own glibc headers among:\n${searched}")
    endif()
    list(TRANSFORM includes PREPEND "-isystem ")
    list(JOIN includes " " includes)
    string(APPEND CMAKE_CXX_FLAGS " --sysroot=${root} -nostdinc ${includes}")
    # The start-up files and libraries from the tree, before the compiler's
    # (Debian's multiarch name, i386-linux-gnu for the compiler's i686-linux-gnu)
    set(lib ${root}/usr/lib/${lastdigit_glibc_TRIPLET})
    string(APPEND CMAKE_EXE_LINKER_FLAGS " -B${lib}/ -L${lib} -L${root}/lib/${lastdigit_glibc_TRIPLET}")
  endif()
endif()
if(LASTDIGIT_GLIBC_LIBS)
  # Searched before everything else; the link map must show glibc's files
  # taken from there.
  file(REAL_PATH "${LASTDIGIT_GLIBC_LIBS}" LASTDIGIT_GLIBC_LIBS)
  string(PREPEND CMAKE_EXE_LINKER_FLAGS "-B${LASTDIGIT_GLIBC_LIBS}/ -L${LASTDIGIT_GLIBC_LIBS} ")
  message(STATUS "lastdigit: glibc linked from ${LASTDIGIT_GLIBC_LIBS}")
endif()

# After the program's target exists: the link map shows where glibc came
# from, the fetched tree or, for the cross kind, the cross compiler's own
# folder (/usr/TRIPLET, where its libc.a is), as the records say; there the
# compiler's crti.o and crtn.o, which GCC has of its own for some processors
# (riscv64), come before glibc's.
function(lastdigit_check_glibc target)
  set(root "")
  if(LASTDIGIT_GLIBC_LIBS)
    set(root ${LASTDIGIT_GLIBC_LIBS})
  elseif(lastdigit_glibc_KIND STREQUAL "multiarch")
    set(root ${lastdigit_glibc_ROOT})
  elseif(lastdigit_glibc_KIND STREQUAL "cross")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.a
      OUTPUT_VARIABLE libc OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
      OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${libc}" libc)
    file(REAL_PATH "${libgcc}" libgcc)
    get_filename_component(root "${libc}" DIRECTORY)
    get_filename_component(root "${root}" DIRECTORY)
    get_filename_component(libgcc "${libgcc}" DIRECTORY)
    list(APPEND root "${libgcc}")
  endif()
  if(root)
    set(map ${PROJECT_BINARY_DIR}/${target}.map)
    target_link_options(${target} PRIVATE LINKER:-Map=${map})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -D MAP=${map} "-DROOT=${root}" -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      VERBATIM)
  endif()
endfunction()
