// INT 21h and far calls of the stand-in machine.
#include "platform/machine.h"

#include <stdio.h>
#include <stdlib.h>

#include "platform/standin.h"

namespace {

// Handler behind every Int21 call; while it is null, each call is answered as an invalid function.
standin::Int21Handler* int21_handler = nullptr;

// Code segments: one per registered routine, below the data segments.
constexpr uint16_t kFirstCodeSegment = 0x0100;
constexpr int kMaxRoutines = 16;
uint8_t (*routines[kMaxRoutines])(uint8_t) = {};
int routine_count = 0;

}  // namespace

namespace standin {

// Returns the handler that was installed before, so a caller can put it back later.
Int21Handler* InstallInt21(Int21Handler* handler) {
  Int21Handler* old = int21_handler;
  int21_handler = handler;
  return old;
}

void AnswerInvalidFunction(machine::Int21Frame& frame) {
  frame.ax = 1;
  frame.carry = true;
}

machine::FarPtr RegisterFarRoutine(uint8_t (*routine)(uint8_t al)) {
  // A routine already registered keeps its first address, so registering it again uses up no slot.
  for (int i = 0; i < routine_count; ++i)
    if (routines[i] == routine) return machine::FarPtr{0, static_cast<uint16_t>(kFirstCodeSegment + i)};
  if (routine_count == kMaxRoutines) {
    fprintf(stderr, "stand-in machine: too many far routines\n");
    abort();
  }
  routines[routine_count] = routine;
  return machine::FarPtr{0, static_cast<uint16_t>(kFirstCodeSegment + routine_count++)};
}

}  // namespace standin

namespace machine {

void Int21(Int21Frame& frame) {
  if (int21_handler == nullptr) {
    standin::AnswerInvalidFunction(frame);
    return;
  }
  int21_handler->Service(frame);
}

uint8_t FarCallAl(FarPtr routine, uint8_t al) {
  // The subtraction is done in int, so a segment below the first goes negative instead of
  // wrapping: 0x00FF gives -1 and is rejected, 0x0102 gives index 2.
  int index = routine.segment - kFirstCodeSegment;
  if (routine.offset != 0 || index < 0 || index >= routine_count) {
    // Pending standard output goes out first, since abort need not flush it.
    fflush(stdout);
    fprintf(stderr, "general protection fault: far call to %04X:%04X\n", routine.segment, routine.offset);
    abort();
  }
  return routines[index](al);
}

}  // namespace machine
