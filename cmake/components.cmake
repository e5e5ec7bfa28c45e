# The record of the parts linked into the program, one JSON file per build
# that release/sbom.py turns into each package's SBOM: each lastdigit_component()
# call, as dpkg knows the library file that ${CMAKE_CXX_COMPILER} (given
# ${lastdigit_stdlib_flags}, -stdlib=libc++) links, then
# lastdigit_components_write(${staged}/components.json). The record: {"format": "lastdigit-components 1", "name", "version",
# "description", "system", "processor", "distro" (debian-12), "not_for_release" (why, where
# the build says so: glibc.cmake), "components": [one object a call: "name",
# "licence", "linkage", "file"; and as dpkg says: "package", "architecture",
# "version", "built_by", "built_by_version", "source", "source_version";
# "sha256" of a package apt fetched]}. A field dpkg cannot fill is left out.

# JSON members "key": "value" of KEY=VALUE arguments, each between BEFORE
# and AFTER, the empty ones left out (sbom.py refuses them), appended to out.
function(lastdigit_json_members out before after)
  set(text "${${out}}")
  foreach(pair IN LISTS ARGN)
    if(pair MATCHES "^([^=]+)=(.+)$")
      set(key "${CMAKE_MATCH_1}")
      set(value "${CMAKE_MATCH_2}")
      string(REPLACE "\\" "\\\\" value "${value}")
      string(REPLACE "\"" "\\\"" value "${value}")
      string(REPLACE "\n" "\\n" value "${value}")
      string(REPLACE "\t" "\\t" value "${value}")
      string(APPEND text "${before}\"${key}\": \"${value}\"${after}")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One part linked into the program: its display name, its licence as an
# SPDX expression, the file the compiler links for it, the regular
# expression of its Debian source package's name, and how it is linked.
# A library that dpkg's database does not hold (fetched by apt, not
# installed) is given as FROM "PACKAGE ARCHITECTURE VERSION SOURCE_VERSION
# SHA256", as apt fetched it; SOURCE is then its source package's name.
function(lastdigit_component name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LICENCE;FILE;SOURCE;LINKAGE;FROM" "")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_LICENCE OR NOT arg_FILE OR NOT arg_SOURCE
     OR NOT arg_LINKAGE MATCHES "^(static|dynamic)$")
    message(FATAL_ERROR "lastdigit_component(${name}): give LICENCE, FILE, SOURCE and LINKAGE static or dynamic")
  endif()
  foreach(field path package arch version built_by built_by_version source source_version sha256)
    set(origin_${field} "")
  endforeach()
  if(arg_FROM MATCHES "^([^ ]+) ([^ ]+) ([^ ]+) ([^ ]+) ([0-9a-f]+)$")
    set(origin_package ${CMAKE_MATCH_1})
    set(origin_arch ${CMAKE_MATCH_2})
    set(origin_version ${CMAKE_MATCH_3})
    set(origin_built_by ${arg_SOURCE})
    set(origin_built_by_version ${CMAKE_MATCH_4})
    set(origin_source ${arg_SOURCE})
    set(origin_source_version ${CMAKE_MATCH_4})
    set(origin_sha256 ${CMAKE_MATCH_5})
  elseif(arg_FROM)
    message(FATAL_ERROR "lastdigit_component(${name}): FROM \"${arg_FROM}\" is not "
                        "PACKAGE ARCHITECTURE VERSION SOURCE_VERSION SHA256")
  else()
    # What dpkg knows of the file: the binary package holding it, that
    # package's own source (built_by), and the source matching SOURCE, the
    # built_by one or else the entry of the package's Built-Using field
    # (the cross libraries, gcc-mingw-w64).
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${lastdigit_stdlib_flags} -print-file-name=${arg_FILE}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
      file(REAL_PATH "${path}" origin_path)
    endif()
    find_program(LASTDIGIT_DPKG_QUERY dpkg-query)
    if(origin_path AND LASTDIGIT_DPKG_QUERY)
      # With /lib a link to usr/lib, dpkg knows a library by its path below /.
      string(REGEX REPLACE "^/usr/" "/" below_usr "${origin_path}")
      execute_process(COMMAND ${LASTDIGIT_DPKG_QUERY} -S "${origin_path}" "${below_usr}" OUTPUT_VARIABLE owner ERROR_QUIET)
      if(owner MATCHES "^([^ ,]+): ")
        execute_process(COMMAND ${LASTDIGIT_DPKG_QUERY} -W
          "-f=\${Package}|\${Architecture}|\${Version}|\${source:Package}|\${source:Version}|\${Built-Using}"
          "${CMAKE_MATCH_1}" OUTPUT_VARIABLE found RESULT_VARIABLE rc ERROR_QUIET)
        if(rc EQUAL 0 AND found MATCHES "^([^|]+)\\|([^|]+)\\|([^|]+)\\|([^|]+)\\|([^|]+)\\|(.*)$")
          set(origin_package ${CMAKE_MATCH_1})
          set(origin_arch ${CMAKE_MATCH_2})
          set(origin_version ${CMAKE_MATCH_3})
          set(origin_built_by ${CMAKE_MATCH_4})
          set(origin_built_by_version ${CMAKE_MATCH_5})
          set(built_using "${CMAKE_MATCH_6}")
          if(origin_built_by MATCHES "^(${arg_SOURCE})$")
            set(origin_source ${origin_built_by})
            set(origin_source_version ${origin_built_by_version})
          elseif(built_using MATCHES "(^|, )(${arg_SOURCE}) \\(= ([^)]+)\\)")
            set(origin_source ${CMAKE_MATCH_2})
            set(origin_source_version ${CMAKE_MATCH_3})
          endif()
        endif()
      endif()
    endif()
  endif()
  if(origin_source STREQUAL "")
    message(STATUS "lastdigit: dpkg cannot tell which Debian source package ${arg_FILE} comes from")
  endif()
  # For the notices (notices.cmake), which name the same file, and the
  # folder of mingw-w64's libraries (package-files.cmake).
  foreach(field path package source source_version built_by built_by_version)
    set(lastdigit_${arg_FILE}_${field} "${origin_${field}}" PARENT_SCOPE)
  endforeach()
  set(entry "")
  lastdigit_json_members(entry ",\n      " "" "name=${name}" "licence=${arg_LICENCE}" "linkage=${arg_LINKAGE}"
    "file=${arg_FILE}" "package=${origin_package}" "architecture=${origin_arch}" "version=${origin_version}"
    "built_by=${origin_built_by}" "built_by_version=${origin_built_by_version}" "source=${origin_source}"
    "source_version=${origin_source_version}" "sha256=${origin_sha256}")
  string(SUBSTRING "${entry}" 1 -1 entry)
  set_property(GLOBAL APPEND_STRING PROPERTY LASTDIGIT_COMPONENTS ",\n    {${entry}\n    }")
endfunction()

# Writes the record of every lastdigit_component() so far, with the
# program's name, version and description, the target,
# the Debian release of the build machine, and lastdigit_not_for_release.
function(lastdigit_components_write path)
  get_property(entries GLOBAL PROPERTY LASTDIGIT_COMPONENTS)
  string(SUBSTRING "${entries}" 1 -1 entries)
  cmake_host_system_information(RESULT distro_id QUERY DISTRIB_ID)
  cmake_host_system_information(RESULT distro_version QUERY DISTRIB_VERSION_ID)
  set(distro "")
  if(distro_id AND distro_version)
    string(TOLOWER "${distro_id}-${distro_version}" distro)
  endif()
  set(head "")
  lastdigit_json_members(head "  " ",\n" "name=${PROJECT_NAME}" "version=${PROJECT_VERSION}"
    "description=${PROJECT_DESCRIPTION}" "system=${CMAKE_SYSTEM_NAME}"
    "processor=${CMAKE_SYSTEM_PROCESSOR}" "distro=${distro}" "not_for_release=${lastdigit_not_for_release}")
  set(record "{\n  \"format\": \"lastdigit-components 1\",\n${head}  \"components\": [${entries}\n  ]\n}\n")
  string(JSON ignored ERROR_VARIABLE error LENGTH "${record}" components)
  if(error)
    message(FATAL_ERROR "lastdigit: the components record is not JSON: ${error}")
  endif()
  file(WRITE "${path}" "${record}")
endfunction()
