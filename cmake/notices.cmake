# Writes THIRD-PARTY-NOTICES for the libraries the program is linked with:
# each one's licence, the notice its licence asks for, and the Debian source
# package, at its exact version, that the linked copy was built from. The
# same record gives the glibc whose source a static program needs beside it,
# and the copyright file's comment. (The .deb names no Static-Built-Using:
# Debian 12's lintian warns of it as an unknown field.)
# Whether that source is there is known only when the package is made:
# release/pack.py says so then, never this file.

include(${CMAKE_CURRENT_LIST_DIR}/components.cmake)

# One library's entry: its name, its licence and where the library files
# were built from, as lastdigit_component() found each (one Debian source
# package for all), with the binary package that holds each where that was
# built by a source package of its own (the cross libraries, gcc-mingw-w64).
function(lastdigit_notice name licence)
  set(source "")
  set(built_by "")
  set(packages "")
  set(unknown "")
  foreach(library IN LISTS ARGN)
    foreach(field package source source_version built_by built_by_version)
      set(lib_${field} "${lastdigit_${library}_${field}}")
    endforeach()
    if(NOT lib_source)
      list(APPEND unknown ${library})
      continue()
    endif()
    if(source AND NOT source STREQUAL "${lib_source} ${lib_source_version}"
       OR built_by AND NOT built_by STREQUAL "${lib_built_by} ${lib_built_by_version}")
      message(FATAL_ERROR "lastdigit: ${ARGN} do not come from one Debian source package")
    endif()
    set(source "${lib_source} ${lib_source_version}")
    set(built_by "${lib_built_by} ${lib_built_by_version}")
    string(REGEX REPLACE "\\.(a|so.*)$" "" file "${library}")
    string(MAKE_C_IDENTIFIER "${lib_package}" key)
    if(NOT lib_package IN_LIST packages)
      list(APPEND packages ${lib_package})
      set(files_${key} "")
    endif()
    list(APPEND files_${key} ${file})
  endforeach()
  # lib_: of the last library, as of every other.
  string(CONCAT text "Debian source package ${lib_source}, version ${lib_source_version}\n"
                     "                (apt-get source ${lib_source}=${lib_source_version})")
  if(unknown)
    list(JOIN unknown ", " unknown)
    set(text "not recorded: the build machine's dpkg does not know ${unknown}")
  elseif(NOT built_by STREQUAL source)
    list(LENGTH packages count)
    set(held "")
    foreach(package IN LISTS packages)
      string(MAKE_C_IDENTIFIER "${package}" key)
      list(JOIN files_${key} ", " files)
      if(count GREATER 1)
        set(package "${package} (${files})")
      endif()
      list(APPEND held "${package}")
    endforeach()
    list(JOIN held " and\n                " held)
    set(plural "")
    set(its "its")
    if(count GREATER 1)
      set(plural "s")
      set(its "their")
    endif()
    string(CONCAT text "${text},\n                built into the Debian package${plural}\n                ${held}\n"
                       "                by ${its} source package ${lib_built_by}, version ${lib_built_by_version}")
  endif()
  set(notices "${notices}${name}\n  Licence:      ${licence}\n  Exact source: ${text}\n\n" PARENT_SCOPE)
endfunction()

macro(lastdigit_append_text title file)
  if(IS_ABSOLUTE "${file}")
    file(READ "${file}" text)
  else()
    file(READ "${CMAKE_CURRENT_LIST_DIR}/licenses/${file}" text)
  endif()
  string(APPEND texts "\n==== ${title} ====\n\n${text}")
endmacro()

# Each part is linked statically but in a fully dynamic build, where the
# C++ runtime is loaded when the program runs and glibc's start-up code
# comes from libc_nonshared.a and crt*.o.
set(lastdigit_stdlib_flags "")
if(CMAKE_CXX_FLAGS MATCHES "-stdlib=libc\\+\\+")
  set(lastdigit_stdlib_flags -stdlib=libc++)
endif()
set(how statically)
set(dynamic "")
set(linkage static)
set(libcxx_file libc++.a)
set(libstdcxx_file libstdc++.a)
set(libgcc_file libgcc.a)
set(libc_file libc.a)
if(NOT LASTDIGIT_STATIC AND NOT WIN32)
  set(how dynamically)
  set(dynamic "It embeds only their start-up code; the rest is loaded when it runs.\n")
  set(linkage dynamic)
  set(libcxx_file libc++.so.1)
  set(libstdcxx_file libstdc++.so)
  set(libgcc_file libgcc_s.so.1)
  set(libc_file libc_nonshared.a)
endif()
string(CONCAT notices "Third-party notices for lastdigit ${PROJECT_VERSION}\n\n"
  "lastdigit itself is free software under the MIT licence, which comes with it.\n"
  "Its program for ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR} is linked ${how} with the libraries below,\n"
  "which come with their own licences. Their texts follow the list.\n${dynamic}\n")
set(texts "")

set(gcc_licence "GPL-3.0-or-later WITH GCC-exception-3.1")
if(lastdigit_stdlib_flags)
  lastdigit_component("LLVM libc++ and libc++abi" LICENCE "Apache-2.0 WITH LLVM-exception"
    FILE ${libcxx_file} SOURCE "llvm-toolchain-[0-9.]+" LINKAGE ${linkage})
  lastdigit_notice("LLVM libc++ and libc++abi"
    "Apache-2.0 WITH LLVM-exception; the exception frees binaries that embed\n                them from the licence's conditions 4(a), 4(b) and 4(d). Texts of both\n                below."
    ${libcxx_file})
  lastdigit_append_text("Apache License, version 2.0" Apache-2.0.txt)
  lastdigit_append_text("LLVM Exceptions to the Apache 2.0 License" LLVM-exception.txt)
  set(gcc_runtime "GCC runtime library: libgcc")
  set(gcc_runtime_files ${libgcc_file})
else()
  lastdigit_component("GCC C++ library libstdc++" LICENCE "${gcc_licence}"
    FILE ${libstdcxx_file} SOURCE "gcc-[0-9.]+" LINKAGE ${linkage})
  set(gcc_runtime "GCC runtime libraries: libstdc++ and libgcc")
  set(gcc_runtime_files ${libstdcxx_file} ${libgcc_file})
endif()
lastdigit_component("GCC runtime library libgcc" LICENCE "${gcc_licence}"
  FILE ${libgcc_file} SOURCE "gcc-[0-9.]+" LINKAGE ${linkage})
if(WIN32)
  # The stack protector's guard and checked functions: GCC's libssp, built
  # with the compiler by gcc-mingw-w64.
  lastdigit_component("GCC stack protector library libssp" LICENCE "${gcc_licence}"
    FILE libssp.a SOURCE "gcc-[0-9.]+" LINKAGE static)
  set(gcc_runtime "GCC runtime libraries: libstdc++, libgcc and libssp")
  list(APPEND gcc_runtime_files libssp.a)
endif()
lastdigit_notice("${gcc_runtime}"
  "GPL-3.0-or-later WITH GCC-exception-3.1. The exception lets a program\n                compiled by GCC be distributed under terms of its own choice; texts of\n                both below."
  ${gcc_runtime_files})
lastdigit_append_text("GCC Runtime Library Exception, version 3.1" GCC-exception-3.1.txt)
lastdigit_append_text("GNU General Public License, version 3" GPL-3.txt)

if(WIN32)
  # Their licences are those of the files the link takes, which
  # cmake/mingw-linked.cmake finds once it has.
  lastdigit_component("mingw-w64 runtime" LICENCE "@MINGW_LINKED@" FILE libmingwex.a SOURCE "mingw-w64"
    LINKAGE static)
  lastdigit_component("winpthreads" LICENCE "@MINGW_LINKED@" FILE libwinpthread.a SOURCE "mingw-w64"
    LINKAGE static)
  lastdigit_notice("mingw-w64 runtime (C run-time start-up and support code) and winpthreads\n(POSIX threads for Windows)"
    "ZPL-2.1 (the runtime) and Expat (winpthreads), with parts in the public\n                domain and under other licences. Debian's notices of all mingw-w64\n                follow below; the files linked here are under:\n                @MINGW_LINKED@"
    libmingwex.a libwinpthread.a)
  lastdigit_append_text("Notices of the mingw-w64 runtime and winpthreads, from Debian's copyright file, with the BSD-3-clause text it refers to"
    mingw-w64.txt)
  lastdigit_append_text("GNU General Public License, version 2 (named by the Cygwin notice above, of the profiling code, which the program does not link)" GPL-2.txt)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # A glibc fetched by apt, not installed: dpkg's database does not know it.
  # FROM only where it has a value: an empty one is another thing to each
  # CMake (policy CMP0174).
  set(from "")
  if(lastdigit_glibc_KIND STREQUAL "multiarch")
    set(from FROM "libc6-dev ${lastdigit_deb_arch} ${lastdigit_glibc_DEV_VERSION} ${lastdigit_glibc_SOURCE_VERSION} ${lastdigit_glibc_DEV_SHA256}")
  endif()
  lastdigit_component("GNU C Library (glibc)" LICENCE "LGPL-2.1-or-later" FILE ${libc_file} SOURCE "glibc"
    LINKAGE ${linkage} ${from})
  set(LASTDIGIT_GLIBC_SOURCE_VERSION "${lastdigit_${libc_file}_source_version}")
  set(glibc_licence "LGPL-2.1-or-later, with parts under other free licences named in its\n                notice below.")
  if(lastdigit_glibc_KIND STREQUAL "multiarch")
    set(v ${lastdigit_glibc_SOURCE_VERSION})
    string(APPEND notices "GNU C Library (glibc)\n  Licence:      ${glibc_licence}\n"
      "  Exact source: Debian source package ${lastdigit_glibc_SOURCE}, version ${v}\n"
      "                (its packages libc6-dev:${lastdigit_deb_arch} and ${lastdigit_glibc_PACKAGE}:${lastdigit_deb_arch}\n"
      "                were linked; its whole source is glibc-source_${v}_all.deb)\n\n")
  else()
    lastdigit_notice("GNU C Library (glibc)" "${glibc_licence}" ${libc_file})
  endif()
  if(LASTDIGIT_STATIC)
    # The preset that made this build, as its folder is named.
    get_filename_component(lastdigit_preset "${PROJECT_BINARY_DIR}" NAME)
    get_filename_component(builds "${PROJECT_BINARY_DIR}" DIRECTORY)
    if(NOT builds STREQUAL "${PROJECT_SOURCE_DIR}/build")
      set(lastdigit_preset PRESET)
    endif()
    if(NOT LASTDIGIT_GLIBC_SOURCE_VERSION)
      message(FATAL_ERROR "lastdigit: cannot tell which glibc a static program embeds, so not whose source it needs")
    endif()
    set(v ${LASTDIGIT_GLIBC_SOURCE_VERSION})
    set(src glibc-source_${v}_all.deb)
    # A cross build fetches its architecture's libc6-dev for the headers,
    # which apt finds only once dpkg knows the architecture.
    set(add_arch "")
    if(lastdigit_glibc_KIND STREQUAL "multiarch")
      string(CONCAT add_arch
        "  The configure step fetches libc6-dev:${lastdigit_deb_arch} for glibc's headers, which\n"
        "  apt finds only once it knows the architecture; as root, first:\n"
        "    dpkg --add-architecture ${lastdigit_deb_arch} && apt-get update\n")
    endif()
    string(CONCAT notices "${notices}"
      "Relinking with a changed GNU C Library\n"
      "  The LGPL lets you change glibc and relink the program with your version.\n"
      "  lastdigit's complete source is free under the MIT licence: unpack its\n"
      "  source archive, lastdigit_${PROJECT_VERSION}.orig.tar.gz, and run\n"
      "  release/build-all in it, which builds every package again, byte for\n"
      "  byte, with the Debian packages that the release's toolchain.txt names,\n"
      "  at those versions. glibc's complete source, as\n"
      "  Debian built the library linked here, is the package\n"
      "    ${src}\n"
      "  which dpkg-deb -x ${src} glibc unpacks: glibc/usr/src/glibc/\n"
      "  holds the tarball of glibc's source with Debian's patches already\n"
      "  applied, and debian/, the patches and the rules that built the library.\n"
      "  Unpack the tarball, copy debian/ into its folder, change the library and\n"
      "  build it (dpkg-buildpackage -b, with -a ARCH for another architecture).\n"
      "  Then give the folder of your libc.a, libm.a and crt*.o when configuring\n"
      "  this package's target, ${lastdigit_preset}, and build it:\n"
      "${add_arch}"
      "    cmake --preset ${lastdigit_preset} -DLASTDIGIT_GLIBC_LIBS=/your/glibc/lib\n"
      "    cmake --build --preset ${lastdigit_preset}\n"
      "  The program, build/${lastdigit_preset}/lastdigit, is then linked with your\n"
      "  glibc, as the link map beside it shows.\n\n"
      "Sources (LGPL-2.1, section 6)\n"
      "  Whoever passes this program on must pass on with it, or offer on the\n"
      "  same terms, the complete source of the glibc it embeds,\n"
      "    ${src} (apt-get download glibc-source=${v}),\n"
      "  and lastdigit's source archive.\n\n")
  endif()
  # Debian's copyright file of the glibc linked: the fetched one's, or the
  # machine's own.
  set(glibc_copyright /usr/share/doc/libc6/copyright)
  if(EXISTS ${lastdigit_glibc_ROOT}/usr/share/doc/${lastdigit_glibc_PACKAGE}/copyright)
    set(glibc_copyright ${lastdigit_glibc_ROOT}/usr/share/doc/${lastdigit_glibc_PACKAGE}/copyright)
  endif()
  lastdigit_append_text("Notice of the GNU C Library, from Debian's copyright file" ${glibc_copyright})
  lastdigit_append_text("GNU Lesser General Public License, version 2.1" LGPL-2.1.txt)
  lastdigit_append_text("GNU General Public License, version 2 (named by glibc's notice above)" GPL-2.txt)
endif()

set(LASTDIGIT_NOTICES "${notices}${texts}")

# The comment of the Debian copyright file that build-all puts in a static
# program's .tar.gz: what it links, and how.
if(lastdigit_stdlib_flags)
  set(cxx_libraries "LLVM's libc++ and libc++abi (Apache-2.0 with LLVM exception)\n and GCC's runtime library libgcc")
else()
  set(cxx_libraries "GCC's runtime libraries, libstdc++ and libgcc")
endif()
string(CONCAT LASTDIGIT_COPYRIGHT_COMMENT
  "The program is linked statically with the GNU C Library (LGPL-2.1+)\n"
  " and with ${cxx_libraries} (GPL-3+ with the GCC\n"
  " Runtime Library Exception). Whoever passes it on must pass glibc's\n"
  " source on with it; THIRD-PARTY-NOTICES says which, and whether this\n"
  " package was made with it beside.\n"
  " Their notices, licences and the exact Debian source packages they were\n"
  " built from are in THIRD-PARTY-NOTICES, beside this file.")
