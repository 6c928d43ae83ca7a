#include "testing/real_mode_machine.h"

#include <string.h>

#include "machine/machine.h"

namespace testing_real_mode {
namespace {

uint8_t memory[kMemorySize];

}  // namespace

uint32_t Linear(machine::FarPtr p) {
  return uint32_t{p.segment} * 16 + p.offset;
}

uint8_t& At(uint32_t at) {
  return memory[at];
}

void Fill(uint8_t value) {
  memset(memory, value, sizeof memory);
}

}  // namespace testing_real_mode

namespace machine {

bool Reachable(FarPtr, uint16_t, Access) {
  return true;
}

uint8_t PeekByte(FarPtr p) {
  return testing_real_mode::At(testing_real_mode::Linear(p));
}

void PokeByte(FarPtr p, uint8_t value) {
  testing_real_mode::At(testing_real_mode::Linear(p)) = value;
}

uint16_t PeekWord(FarPtr p) {
  return static_cast<uint16_t>(PeekByte(p) | PeekByte(p + 1) << 8);
}

void PokeWord(FarPtr p, uint16_t value) {
  PokeByte(p, static_cast<uint8_t>(value));
  PokeByte(p + 1, static_cast<uint8_t>(value >> 8));
}

}  // namespace machine
