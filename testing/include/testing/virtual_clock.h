// A virtual workstation clock in a folder of its own, in UTC, for the tests of what sets it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "standin/host_clock.h"
#include "standin/settings.h"
#include "standin/workstation_clock.h"
#include "testing/process.h"

namespace testing_support {

class VirtualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    std::string error;
    clock_ = standin::OpenWorkstationClock(file_, &error);
    ASSERT_NE(clock_, nullptr) << error;
  }
  // Nothing has set the clock: its file was never written.
  bool ClockUntouched() const { return access(file_.c_str(), F_OK) == -1; }
  // The workstation's time now, in whole seconds since 1970, as the clock file says (whoever set it).
  int64_t WorkstationSeconds() const {
    const std::optional<int64_t> offset = standin::ReadClockOffset(file_);
    EXPECT_TRUE(offset.has_value());
    return (standin::HostRealtimeNs() + offset.value_or(0)) / standin::kNsPerSecond;
  }

  TempDir dir_;
  const std::string file_ = dir_.File("clock");
  std::unique_ptr<standin::WorkstationClock> clock_;
};

}  // namespace testing_support
