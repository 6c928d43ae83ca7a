// The host's own clocks, in nanoseconds.
#pragma once

#include <stdint.h>

namespace standin {

inline constexpr int64_t kNsPerSecond = 1'000'000'000;

int64_t HostRealtimeNs();   // since 1970-01-01 00:00 UTC
int64_t HostMonotonicNs();  // from an arbitrary start; never set

// The whole seconds of `ns`, rounded down, so that times before 1970 keep a non-negative remainder.
constexpr int64_t FloorSeconds(int64_t ns) {
  return ns / kNsPerSecond - (ns % kNsPerSecond < 0 ? 1 : 0);
}

}  // namespace standin
