# Writes THIRD-PARTY-NOTICES for the libraries the program's binary embeds:
# each one's licence, the notice its licence asks for, and the Debian source
# package, at its exact version, that the linked copy was built from.

# "Debian source package NAME, version V" for a library file the compiler
# links, found through dpkg; a plain note where dpkg does not know the file.
function(lastdigit_source_of library out)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${lastdigit_stdlib_flags} -print-file-name=${library}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(source "not recorded: the build machine's dpkg does not know ${library}")
  if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
    file(REAL_PATH "${path}" path)
    find_program(LASTDIGIT_DPKG_QUERY dpkg-query)
    if(LASTDIGIT_DPKG_QUERY)
      execute_process(COMMAND ${LASTDIGIT_DPKG_QUERY} -S "${path}"
        OUTPUT_VARIABLE owner RESULT_VARIABLE rc ERROR_QUIET)
      if(rc EQUAL 0 AND owner MATCHES "^([^:, ]+)")
        execute_process(COMMAND ${LASTDIGIT_DPKG_QUERY} -W "-f=\${source:Package} \${source:Version}"
          "${CMAKE_MATCH_1}" OUTPUT_VARIABLE found RESULT_VARIABLE rc ERROR_QUIET)
        if(rc EQUAL 0 AND found MATCHES "^([^ ]+) (.+)$")
          string(CONCAT source "Debian source package ${CMAKE_MATCH_1}, version ${CMAKE_MATCH_2}\n"
                               "                (apt-get source ${CMAKE_MATCH_1}=${CMAKE_MATCH_2})")
        endif()
      endif()
    endif()
  endif()
  set(${out} "${source}" PARENT_SCOPE)
endfunction()

# One library's entry: its name, its licence, where its source is.
macro(lastdigit_notice name licence library)
  lastdigit_source_of(${library} source)
  string(APPEND notices "${name}\n  Licence:      ${licence}\n  Exact source: ${source}\n\n")
endmacro()

macro(lastdigit_append_text title file)
  file(READ "${CMAKE_CURRENT_LIST_DIR}/licenses/${file}" text)
  string(APPEND texts "\n==== ${title} ====\n\n${text}")
endmacro()

set(lastdigit_stdlib_flags "")
if(CMAKE_CXX_FLAGS MATCHES "-stdlib=libc\\+\\+")
  set(lastdigit_stdlib_flags -stdlib=libc++)
endif()

if(LASTDIGIT_STATIC OR WIN32)
  set(how "is linked statically with")
else()
  set(how "is linked with")
endif()
string(CONCAT notices "Third-party notices for lastdigit ${PROJECT_VERSION}\n\n"
  "lastdigit itself is free software under the MIT licence, which comes with it.\n"
  "Its program for ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR} ${how} the libraries below,\n"
  "which come with their own licences. Their texts follow the list.\n\n")
set(texts "")

if(lastdigit_stdlib_flags)
  lastdigit_notice("LLVM libc++ and libc++abi"
    "Apache-2.0 WITH LLVM-exception; the exception frees binaries that embed\n                them from the licence's conditions."
    libc++.a)
  set(gcc_runtime "GCC runtime library: libgcc")
else()
  set(gcc_runtime "GCC runtime libraries: libstdc++ and libgcc")
endif()
lastdigit_notice("${gcc_runtime}"
  "GPL-3.0-or-later WITH GCC-exception-3.1. The exception lets a program\n                compiled by GCC be distributed under terms of its own choice; texts of\n                both below."
  libgcc.a)
lastdigit_append_text("GCC Runtime Library Exception, version 3.1" GCC-exception-3.1.txt)
lastdigit_append_text("GNU General Public License, version 3" GPL-3.txt)

if(WIN32)
  lastdigit_notice("mingw-w64 runtime (C run-time start-up and support code)"
    "ZPL-2.1, with parts in the public domain and under the other permissive\n                licences whose notices are reproduced below."
    libmingwex.a)
  lastdigit_notice("winpthreads (POSIX threads for Windows, part of mingw-w64)"
    "Expat (MIT), with parts under BSD-3-clause; notices below."
    libwinpthread.a)
  lastdigit_append_text("Notices of the mingw-w64 runtime and winpthreads, from Debian's copyright file"
    mingw-w64.txt)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  lastdigit_notice("GNU C Library (glibc)"
    "LGPL-2.1-or-later, with parts under other free licences named in its\n                notice below. The LGPL lets you change the library and relink the\n                program with your version: lastdigit's complete source is free under\n                the MIT licence, and building it with CMake against your library\n                gives that program."
    libc.a)
  lastdigit_append_text("Notice of the GNU C Library, from Debian's copyright file" glibc.txt)
  lastdigit_append_text("GNU Lesser General Public License, version 2.1" LGPL-2.1.txt)
endif()

set(LASTDIGIT_NOTICES "${notices}${texts}")
