# The hardened build Debian gives its packages, for every build type: stack
# protector, stack-clash protection, position-independent executables, a
# relocation table made read-only before main, fortified C library calls at
# their strictest level, and the standard library's checked indexes; and
# control-flow protection where the compiler has it.

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()  # links executables with -pie
add_compile_options(-fstack-protector-strong -fstack-clash-protection)
# Control-flow protection where the compiler has it (x86): an indirect call
# or jump may land only on an endbr64, and the code is marked for the
# shadow stack that checks every return.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fcf-protection NIXO_HAS_CF_PROTECTION)
if(NIXO_HAS_CF_PROTECTION)
  add_compile_options(-fcf-protection)
endif()
add_link_options(-Wl,-z,relro,-z,now)
# operator[] of the standard containers, front(), back() and the like check
# their index and stop the program rather than read or write past the end.
add_compile_definitions(_GLIBCXX_ASSERTIONS)

# _FORTIFY_SOURCE needs optimisation, and it clashes with the address
# sanitizer, which checks the same calls itself. Flags handed in that drop
# optimisation (-O0 last) build without it rather than fail on the C
# library's warning. Level 3 also checks buffers whose size is known only
# at run time (__builtin_dynamic_object_size). NIXO_FORTIFY_LEVEL is the
# level built, 0 for none, for the check of the flags in tests/programs.
string(TOUPPER "${CMAKE_BUILD_TYPE}" nixo_build_type)
set(nixo_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${nixo_build_type}}")
string(REGEX MATCHALL "-O[0-9a-z]*" nixo_levels "${nixo_flags}")
list(POP_BACK nixo_levels nixo_level)
set(NIXO_FORTIFY_LEVEL 0)
if(NIXO_SANITIZE OR NIXO_FUZZ)
  message(STATUS "Fortified calls: off (the sanitizers check them)")
elseif(NOT nixo_level OR nixo_level STREQUAL "-O0")
  message(WARNING "Fortified calls: off, the flags do not optimise (${nixo_flags})")
else()
  set(NIXO_FORTIFY_LEVEL 3)
  # Undefined first: a _FORTIFY_SOURCE from the compiler or the flags given
  # would otherwise be redefined.
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${NIXO_FORTIFY_LEVEL})
endif()
