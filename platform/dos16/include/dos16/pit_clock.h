// A clock finer than the BIOS tick: the tick count at 0040:006Ch (18.2 a second) with the 8254's channel 0
// counter between ticks, one count 1/1193182 s (about 838 ns).
#pragma once

#include <stdint.h>

namespace dos16 {

inline constexpr uint32_t kPitHz = 1193182;

// Channel 0 to mode 2 (rate generator) at the BIOS's rate of 65536 counts a tick. Mode 3, the BIOS's own,
// counts down twice a tick, so a reading alone cannot tell which half of the tick it is in.
void UseRateGenerator();
// Channel 0 back to mode 3 (square wave), as the BIOS sets it.
void UseSquareWave();

// Counts since an arbitrary start, going on across midnight, when the BIOS starts its tick count again.
class PitClock {
 public:
  uint64_t Now();
  // The tick count and counter of the last reading, for stirring a random number.
  uint32_t Stamp() const { return static_cast<uint32_t>(last_raw_); }

 private:
  uint64_t last_raw_ = 0;
  uint64_t total_ = 0;
  bool started_ = false;
};

// Whole counts in `ms` milliseconds (up to an hour), and nanoseconds in `counts`, without a division.
constexpr uint64_t MsToPitCounts(uint32_t ms) {
  return uint64_t{ms} * 1193 + ((uint64_t{ms} * 186) >> 10);
}
constexpr int64_t PitCountsToNs(uint64_t counts) {
  return static_cast<int64_t>(counts * 838 + ((counts * 6233) >> 16));
}

}  // namespace dos16
