/*
 * Reads the kernel's wall and monotonic clocks and folds seconds and nanoseconds into one 64-bit
 * count of nanoseconds.
 */
#include "standin/host_clock.h"

#include <time.h>

namespace standin {

int64_t HostRealtimeNs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

int64_t HostMonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

}  // namespace standin
