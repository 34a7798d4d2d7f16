# The hardened build Debian gives its packages, for every build type: stack
# protector, stack-clash protection, position-independent executables, a
# relocation table made read-only before main, and fortified C library calls.

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()  # links executables with -pie
add_compile_options(-fstack-protector-strong -fstack-clash-protection)
add_link_options(-Wl,-z,relro,-z,now)

# _FORTIFY_SOURCE needs optimisation, and it clashes with the address
# sanitizer, which checks the same calls itself. Flags handed in that drop
# optimisation (-O0 last) build without it rather than fail on the C
# library's warning.
string(TOUPPER "${CMAKE_BUILD_TYPE}" nixo_build_type)
set(nixo_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${nixo_build_type}}")
string(REGEX MATCHALL "-O[0-9a-z]*" nixo_levels "${nixo_flags}")
list(POP_BACK nixo_levels nixo_level)
if(NIXO_SANITIZE OR NIXO_FUZZ)
  message(STATUS "Fortified calls: off (the sanitizers check them)")
elseif(NOT nixo_level OR nixo_level STREQUAL "-O0")
  message(WARNING "Fortified calls: off, the flags do not optimise (${nixo_flags})")
else()
  # Undefined first: a _FORTIFY_SOURCE from the compiler or the flags given
  # would otherwise be redefined.
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
endif()
