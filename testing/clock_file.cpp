#include "testing/clock_file.h"

#include "standin/workstation_clock.h"

namespace testing_support {

ClockFile::ClockFile(int64_t offset_ns) : path_(dir_.File("clock")) {
  WriteFile(path_, std::to_string(offset_ns) + "\n");
}

std::optional<int64_t> ClockFile::OffsetNs() const {
  return standin::ReadClockOffset(path_);
}

}  // namespace testing_support
