#include "dos16/pit_clock.h"

#include "dos16/bios_ticks.h"
#include "dos16/uart.h"

namespace dos16 {
namespace {

constexpr uint16_t kPitChannel0 = 0x40;
constexpr uint16_t kPitControl = 0x43;
constexpr uint8_t kLatchChannel0 = 0x00;
constexpr uint8_t kChannel0Mode2 = 0x34;  // channel 0, low then high byte, mode 2, binary
constexpr uint8_t kChannel0Mode3 = 0x36;
constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kReadIrr = 0x0A;
constexpr uint8_t kIrq0 = 0x01;

void SetChannel0(uint8_t mode) {
  asm volatile("cli");
  OutPort(kPitControl, mode);
  OutPort(kPitChannel0, 0);  // 65536 counts a tick, the BIOS's rate
  OutPort(kPitChannel0, 0);
  asm volatile("sti");
}

}  // namespace

void UseRateGenerator() {
  SetChannel0(kChannel0Mode2);
}

void UseSquareWave() {
  SetChannel0(kChannel0Mode3);
}

uint64_t PitClock::Now() {
  // With interrupts off, a counter that has wrapped while its tick is still pending at the interrupt
  // controller belongs to the next tick.
  asm volatile("cli");
  OutPort(kPitControl, kLatchChannel0);
  const uint8_t low = InPort(kPitChannel0);
  const uint16_t count = static_cast<uint16_t>(low | InPort(kPitChannel0) << 8);
  OutPort(kPicCommand, kReadIrr);
  const bool pending = (InPort(kPicCommand) & kIrq0) != 0;
  uint64_t ticks = BiosTicks();
  asm volatile("sti");
  const uint32_t into_tick = static_cast<uint32_t>(kCountsPerTick - count) & 0xFFFF;
  if (pending && into_tick < kCountsPerTick / 2) ++ticks;
  return counter_.Take(ticks * kCountsPerTick + into_tick);
}

}  // namespace dos16
