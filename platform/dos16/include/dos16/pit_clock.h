// A clock finer than the BIOS tick: the tick count at 0040:006Ch (18.2 a second) with the 8254's channel 0
// counter between ticks, one count 1/1193182 s (about 838 ns).
#pragma once

#include <stdint.h>

namespace dos16 {

// Channel 0 to mode 2 (rate generator) at the BIOS's rate of 65536 counts a tick. Mode 3, the BIOS's own,
// counts down twice a tick, so a reading alone cannot tell which half of the tick it is in.
void UseRateGenerator();
// Channel 0 back to mode 3 (square wave), as the BIOS sets it.
void UseSquareWave();

// The BIOS counts ticks from midnight and starts again at this many; 65536 counts a tick.
inline constexpr uint64_t kTicksPerDay = 0x1800B0;
inline constexpr uint64_t kCountsPerTick = 0x10000;

// Readings of ticks * 65536 + counts into the tick, made into counts since the first reading. A reading
// half a day or more behind the last is midnight; one at most a tick behind it is a counter that has
// wrapped a moment before its tick was raised (an emulator's timer events lag its counter), and the count
// stands still until the readings catch up; one further behind is the DOS time set back (the tick count is
// rewritten), and counting goes on from it, so no wait lasts as long as the clock went back. Plain C++,
// tested on Linux.
class PitCounter {
 public:
  uint64_t Take(uint64_t raw);
  uint32_t Stamp() const { return static_cast<uint32_t>(last_raw_); }

 private:
  uint64_t last_raw_ = 0;
  uint64_t total_ = 0;
  bool started_ = false;
};

// Counts since an arbitrary start, going on across midnight, when the BIOS starts its tick count again.
class PitClock {
 public:
  uint64_t Now();
  // The tick count and counter of the last reading, for stirring a random number.
  uint32_t Stamp() const { return counter_.Stamp(); }

 private:
  PitCounter counter_;
};

// Whole counts in `ms` milliseconds (up to an hour), and nanoseconds in `counts`, without a division.
constexpr uint64_t MsToPitCounts(uint32_t ms) {
  return uint64_t{ms} * 1193 + ((uint64_t{ms} * 186) >> 10);
}
constexpr int64_t PitCountsToNs(uint64_t counts) {
  return static_cast<int64_t>(counts * 838 + ((counts * 6233) >> 16));
}

}  // namespace dos16
