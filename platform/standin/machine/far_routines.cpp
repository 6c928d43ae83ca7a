// Far calls of the stand-in machine: each registered routine has a code segment of its own.
#include "standin/far_routines.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

// Code segments: one per registered routine, below the data segments.
constexpr uint16_t kFirstCodeSegment = 0x0100;
constexpr int kMaxRoutines = 16;
uint8_t (*routines[kMaxRoutines])(uint8_t) = {};
int routine_count = 0;

}  // namespace

namespace standin {

machine::FarPtr RegisterFarRoutine(uint8_t (*routine)(uint8_t al)) {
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

uint8_t FarCallAl(FarPtr routine, uint8_t al) {
  int index = routine.segment - kFirstCodeSegment;
  if (routine.offset != 0 || index < 0 || index >= routine_count) {
    fflush(stdout);
    fprintf(stderr, "general protection fault: far call to %04X:%04X\n", routine.segment, routine.offset);
    abort();
  }
  return routines[index](al);
}

}  // namespace machine
