# g++ and ld for real-mode DOS. The code generation flags are in dos16.cmake, with the rest of the platform's
# build, so that a change to them rebuilds what they touch.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
# Nothing links without the platform's own start-up and linker script.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

find_program(CMAKE_LINKER ld REQUIRED)
find_program(CMAKE_OBJCOPY objcopy REQUIRED)
# One link to an ELF image of the whole segment; --gc-sections drops what nothing references.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_LINKER> -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
