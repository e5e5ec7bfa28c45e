# How the program is linked and hardened, for lastdigit_link(TARGET):
# statically with LASTDIGIT_STATIC (a static PIE where glibc has its
# start-up file, rcrt1.o, else a plain static program), otherwise
# dynamically as a PIE; on Windows always with the C++ runtime linked in,
# since no Windows machine has mingw-w64's DLLs. Hardening that costs nothing
# at run time on Linux and Windows alike, and on Linux the library code the
# program never calls dropped.
include(CheckCXXSourceCompiles)
include(CheckPIESupported)
# The probes' results are said where they matter; CMake's own lines would
# report a probe that fails by design as "Failed".
set(CMAKE_REQUIRED_QUIET ON)

function(lastdigit_link target)
  set(gnu OFF)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(gnu ON)
  endif()
  set(static ${LASTDIGIT_STATIC})
  if(LASTDIGIT_SANITIZE)
    set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(${target} PRIVATE ${sanitizers})
    target_link_options(${target} PRIVATE ${sanitizers})
    if(static)
      message(STATUS "lastdigit: sanitizers need the shared runtime, linking dynamically")
      set(static OFF)
    endif()
  endif()
  if(WIN32 AND gnu)
    set(static ON)
  endif()

  set(how "")
  if(static AND gnu)
    set(flags -static-pie -static)
    if(WIN32)
      set(flags -static)
    endif()
    foreach(flag IN LISTS flags)
      set(CMAKE_REQUIRED_FLAGS -fPIE)
      set(CMAKE_REQUIRED_LINK_OPTIONS ${flag})
      string(MAKE_C_IDENTIFIER "LASTDIGIT_LINKS${flag}" result)
      check_cxx_source_compiles("#include <iostream>\nint main() { std::cout << 1; }" ${result})
      if(${result})
        set(how ${flag})
        break()
      endif()
    endforeach()
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(how STREQUAL "-static" AND NOT WIN32)
      message(STATUS "lastdigit: this glibc has no static-PIE start-up file (rcrt1.o); linking static, not PIE")
    elseif(NOT how)
      message(WARNING "lastdigit: no static C and C++ libraries found (Debian: libc6-dev, libstdc++-12-dev); "
                      "linking dynamically")
      set(static OFF)
    endif()
  endif()
  if(how)
    target_link_options(${target} PRIVATE ${how})
  else()
    check_pie_supported()
  endif()

  if(gnu AND (WIN32 OR CMAKE_SYSTEM_NAME STREQUAL "Linux"))
    # A _FORTIFY_SOURCE that the caller's flags or the compiler already set
    # is left as it is.
    set(CMAKE_REQUIRED_FLAGS -O2)
    check_cxx_source_compiles("#ifndef _FORTIFY_SOURCE\n#error unset\n#endif\nint main() {}"
      LASTDIGIT_FORTIFY_IS_SET)
    unset(CMAKE_REQUIRED_FLAGS)
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
    if(WIN32)
      # The guard and its checked functions are in GCC's libssp, which
      # the flag at the link brings in.
      target_link_options(${target} PRIVATE -fstack-protector-strong)
    endif()
    if(NOT LASTDIGIT_FORTIFY_IS_SET)
      target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    endif()
  endif()

  if(gnu AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # MIPS's crt1.o would otherwise ask for an executable stack.
    target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack
      LINKER:--gc-sections LINKER:--as-needed)
    # A static PIE's relative relocations packed (DT_RELR, which glibc 2.36
    # reads) make its start cheaper. Not in the dynamic program: it would
    # need glibc's GLIBC_ABI_DT_RELR, which dpkg-shlibdeps 1.21 leaves out
    # of Depends. binutils 2.40 packs them for x86 only and elsewhere warns
    # that it ignores the flag, which --fatal-warnings does not catch.
    if(how STREQUAL "-static-pie")
      set(CMAKE_REQUIRED_LINK_OPTIONS ${how} LINKER:-z,pack-relative-relocs)
      check_cxx_source_compiles("int main() {}" LASTDIGIT_PACKS_RELOCS FAIL_REGEX "pack-relative-relocs")
      unset(CMAKE_REQUIRED_LINK_OPTIONS)
      if(LASTDIGIT_PACKS_RELOCS)
        target_link_options(${target} PRIVATE LINKER:-z,pack-relative-relocs)
      endif()
    endif()
    lastdigit_check_glibc(${target})
  endif()

  if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # No link time in the PE header, so that every build is the same; and
    # stripped by the linker, since strip would write its own time there.
    target_link_options(${target} PRIVATE LINKER:--no-insert-timestamp $<$<NOT:$<CONFIG:Debug>>:-s>)
  endif()
  set(LASTDIGIT_STATIC ${static} PARENT_SCOPE)
endfunction()
