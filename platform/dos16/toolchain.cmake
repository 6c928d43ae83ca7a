# g++ for real-mode DOS: 16-bit code for an 80386, freestanding, tiny model (see dos16.cmake for the link).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
# Nothing links without the platform's own start-up and linker script.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# -march=i386: later instructions (cmov, SSE) hang an 80386 and DOSBox. -fno-pie: no PC thunk.
# -mpreferred-stack-boundary=2: DOS aligns nothing. -fno-tree-loop-distribute-patterns: the runtime's own
# memset and memcpy loops stay loops. --param=min-pagesize=0: low constant addresses (the PSP) are valid.
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pie -fno-pic \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics -fno-stack-protector \
-fomit-frame-pointer -mpreferred-stack-boundary=2 -fno-tree-loop-distribute-patterns \
-fno-delete-null-pointer-checks -ffunction-sections -fdata-sections --param=min-pagesize=0")
set(CMAKE_ASM_FLAGS_INIT "-m16")

find_program(CMAKE_LINKER ld REQUIRED)
find_program(CMAKE_OBJCOPY objcopy REQUIRED)
# One link to an ELF image of the whole segment; --gc-sections drops what nothing references.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_LINKER> -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
