#include "dos16/pit_clock.h"

namespace dos16 {

uint64_t PitCounter::Take(uint64_t raw) {
  constexpr uint64_t kDay = kTicksPerDay * kCountsPerTick;
  if (!started_ || raw >= last_raw_) {
    if (started_) total_ += raw - last_raw_;
    last_raw_ = raw;
  } else if (last_raw_ - raw >= kDay / 2) {
    total_ += raw + kDay - last_raw_;
    last_raw_ = raw;
  } else if (last_raw_ - raw > kCountsPerTick) {
    last_raw_ = raw;
  }
  started_ = true;
  return total_;
}

}  // namespace dos16
