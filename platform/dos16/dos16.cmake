# The real-DOS platform inside the DOS sub-build (toolchain.cmake): the start-up, the machine and the small
# runtime as one object library, the compile settings of everything built on it, and dos16_com().
set(DOS16_DIR ${CMAKE_CURRENT_LIST_DIR})

# Only the runtime's own C headers and the compiler's freestanding ones (stdint.h, stddef.h, stdarg.h).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include OUTPUT_VARIABLE DOS16_GCC_INCLUDE
                OUTPUT_STRIP_TRAILING_WHITESPACE)

add_library(dos16_settings INTERFACE)
include(${DOS16_DIR}/size_tunings.cmake)
# 16-bit code for an 80386. -march=i386: later instructions (cmov, SSE) hang an 80386 and DOSBox.
# -mregparm=3: arguments in registers, about 5% smaller. -Oz and -mrtd (the callee pops its stack
# arguments, once, instead of each caller): a few dozen bytes each off QREDIR's resident part; -mrtd is a
# calling convention, so every object of the build has it. The size tunings: size_tunings.cmake.
# -fno-pie: no PC thunk.
# -mpreferred-stack-boundary=2: DOS aligns nothing. -fno-tree-loop-distribute-patterns: the runtime's own
# memset and memcpy loops stay loops. --param=min-pagesize=0: low constant addresses (the PSP) are valid.
target_compile_options(dos16_settings INTERFACE
  -m16 -Wall -Wextra $<$<BOOL:${QUELDRA_WERROR}>:-Werror>
  $<$<COMPILE_LANGUAGE:CXX>:-std=c++20 -march=i386 -mregparm=3 -mrtd -Oz ${DOS16_SIZE_TUNINGS}
  -ffreestanding -fno-exceptions -fno-rtti -fno-pie -fno-pic
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics
  -fno-stack-protector -fomit-frame-pointer -mpreferred-stack-boundary=2 -fno-tree-loop-distribute-patterns
  -fno-delete-null-pointer-checks -ffunction-sections -fdata-sections --param=min-pagesize=0>)
# (Given as options: CMake drops the compiler's own include directory from include lists.)
target_compile_options(dos16_settings INTERFACE
  -nostdinc "SHELL:-isystem ${DOS16_DIR}/libc" "SHELL:-isystem ${DOS16_GCC_INCLUDE}")

# An object library: every program links the whole start-up (nothing references _start), and
# --gc-sections drops what a program does not use.
add_library(dos16 OBJECT
  ${DOS16_DIR}/start.S ${DOS16_DIR}/start.cpp ${DOS16_DIR}/command_tail.cpp ${DOS16_DIR}/machine.cpp
  ${DOS16_DIR}/raw_int21.cpp ${DOS16_DIR}/standard_output.cpp ${DOS16_DIR}/string.cpp
  ${DOS16_DIR}/print_address.cpp)
# The routines that call nothing and keep nothing (far memory, memory copy and fill): a library of their
# own, so that a resident program's linker script can place them by what they are.
add_library(dos16_memory OBJECT ${DOS16_DIR}/far_memory.cpp ${DOS16_DIR}/memory.cpp)
foreach(part dos16 dos16_memory)
  target_include_directories(${part} PUBLIC ${DOS16_DIR}/include ${DOS16_DIR}/../../machine/include)
  target_link_libraries(${part} PUBLIC dos16_settings)
endforeach()

# dos16_com(NAME [BARE] [SCRIPT file] SOURCES file... [LIBS lib...]): NAME.COM in DOS16_OUTPUT_DIR, with
# NAME.map beside it. The program provides DosProgramMain (dos16/start.h); a BARE one is assembly with its
# own _start. SCRIPT: a linker script of its own instead of dos16.ld.
function(dos16_com name)
  cmake_parse_arguments(P "BARE" "SCRIPT" "SOURCES;LIBS" ${ARGN})
  if(NOT P_SCRIPT)
    set(P_SCRIPT ${DOS16_DIR}/dos16.ld)
  endif()
  add_executable(${name} ${P_SOURCES})
  if(NOT P_BARE)
    target_link_libraries(${name} PRIVATE dos16 dos16_memory)
  endif()
  target_link_libraries(${name} PRIVATE dos16_settings ${P_LIBS})
  set_target_properties(${name} PROPERTIES SUFFIX ".elf" LINKER_LANGUAGE CXX LINK_DEPENDS ${P_SCRIPT})
  # -L first: a script finds what it includes beside itself.
  get_filename_component(script_dir ${P_SCRIPT} DIRECTORY)
  target_link_options(${name} PRIVATE -L ${script_dir} -T ${P_SCRIPT} -Map=${DOS16_OUTPUT_DIR}/${name}.map)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${DOS16_OUTPUT_DIR}/${name}.COM
    COMMAND ${CMAKE_COMMAND} -DCOM=${DOS16_OUTPUT_DIR}/${name}.COM -P ${DOS16_DIR}/report_size.cmake
    BYPRODUCTS ${DOS16_OUTPUT_DIR}/${name}.COM ${DOS16_OUTPUT_DIR}/${name}.map
    VERBATIM)
endfunction()
