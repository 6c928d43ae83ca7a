# The protocol library as the DOS sub-build (programs/dos16) compiles it: every source with the 16-bit
# flags, the objects' sizes printed, and a check that they call nothing outside themselves but the small
# runtime's routines: a 64-bit division helper from the 32-bit libgcc would hang in real mode.
file(GLOB protocol_dos16_sources CONFIGURE_DEPENDS ${ROOT}/protocol/*.cpp)
list(FILTER protocol_dos16_sources EXCLUDE REGEX "_test\\.cpp$")
add_library(protocol_dos16 OBJECT ${protocol_dos16_sources})
target_include_directories(protocol_dos16 PUBLIC ${ROOT}/protocol/include ${ROOT}/machine/include)
target_link_libraries(protocol_dos16 PUBLIC dos16_settings)

find_program(DOS16_SIZE size REQUIRED)
add_custom_target(protocol_dos16_check ALL
  COMMAND ${DOS16_SIZE} $<TARGET_OBJECTS:protocol_dos16>
  COMMAND ${ROOT}/tools/check-system-symbols $<TARGET_OBJECTS:protocol_dos16>
  COMMAND_EXPAND_LISTS VERBATIM)
add_dependencies(protocol_dos16_check protocol_dos16)
