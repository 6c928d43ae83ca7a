// The start-up in C++: what DOS leaves to a program once the stack and .bss are ready.
#include "dos16/start.h"

#include <stdint.h>
#include <stdlib.h>

#include "dos16/command_tail.h"

extern "C" [[noreturn]] void Dos16Start();

namespace {

// In the tiny model the program's offset 0 is the PSP.
constexpr uintptr_t kTailArea = 0x80;

// DOS keeps the program's path in the environment; nothing here needs it.
char program_name[] = "";
dos16::CommandLine command_line;

}  // namespace

void Dos16Start() {
  dos16::SplitCommandTail(reinterpret_cast<const uint8_t*>(kTailArea), program_name, &command_line);
  exit(DosProgramMain(command_line.argc, command_line.argv));
}
