# Hardening of the Linux programs where the flags a distribution builds with do not already choose it:
# a packager's own level of _FORTIFY_SOURCE (Debian's 2, another's 3) or relocation settings stand, and
# a second definition would only draw a "redefined" warning, an error under -Werror. The system's code
# keeps the plain C library calls its symbol check allows (QUELDRA_SYSTEM_FLAGS undefines the macro).
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(given_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
if(NOT given_flags MATCHES "_FORTIFY_SOURCE")
  # Optimized builds check the C library calls they can, as Debian's packages do.
  add_compile_options($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
endif()
# Relocations bound at start and made read-only, as in Debian's hardened packages; queldra_program() links
# the programs with these.
set(QUELDRA_HARDENING_LINK_OPTIONS)
if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "-z,relro|-z relro")
  list(APPEND QUELDRA_HARDENING_LINK_OPTIONS -Wl,-z,relro)
endif()
if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "-z,now|-z now")
  list(APPEND QUELDRA_HARDENING_LINK_OPTIONS -Wl,-z,now)
endif()
