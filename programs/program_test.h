// Shared by the tests of the programs' own start-up and bindings, which replace only the network transport.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <string_view>
#include <vector>

#include "standin/address_space.h"
#include "standin/host_clock.h"
#include "standin/time_transport.h"
#include "standin/workstation_clock.h"
#include "support/process.h"

// Answers every request with the same reply, and remembers who was asked.
class FixedTransport : public standin::TimeTransport {
 public:
  explicit FixedTransport(TimeOfDayFields fields) : fields_(fields) {}
  uint16_t RequestTimeOfDay(std::string_view computer, TimeOfDayInfo* reply) override {
    asked.emplace_back(computer);
    EncodeTimeOfDay(fields_, reply);
    return 0;
  }
  std::vector<std::string> asked;

 private:
  TimeOfDayFields fields_;
};

inline TimeOfDayFields ReplyAt(uint16_t year, uint8_t month, uint8_t day, uint8_t hours, uint8_t minutes = 0,
                               uint8_t seconds = 0) {
  TimeOfDayFields f{};
  f.year = year;
  f.month = month;
  f.day = day;
  f.hours = hours;
  f.minutes = minutes;
  f.seconds = seconds;
  return f;
}

// A program's main with a virtual clock in a folder of its own, in UTC; the QUELDRA_* variables a test
// sets are cleared after it.
class ProgramTest : public ::testing::Test {
 protected:
  using Main = int (*)(int argc, char** argv, standin::TimeTransport* transport);

  void SetUp() override {
    clock_file_ = dir_.File("clock");
    Set("QUELDRA_CLOCK", clock_file_);
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    for (const std::string& name : set_) unsetenv(name.c_str());
    EXPECT_EQ(standin::MappedBlockCount(), 0);
  }
  void Set(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
    set_.push_back(name);
  }
  int Run(Main main, std::vector<std::string> args, standin::TimeTransport* transport) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    const int status = main(static_cast<int>(args.size()), argv.data(), transport);
    out_ = ::testing::internal::GetCapturedStdout();
    return status;
  }
  bool ClockUntouched() const { return testing_support::ReadFile(clock_file_).empty(); }
  // The workstation's time now, seconds since 1970, from the clock file.
  int64_t WorkstationSeconds() const {
    const std::optional<int64_t> offset = standin::ReadClockOffset(clock_file_);
    EXPECT_TRUE(offset.has_value());
    return (standin::HostRealtimeNs() + offset.value_or(0)) / 1'000'000'000;
  }

  testing_support::TempDir dir_;
  std::string clock_file_, out_;

 private:
  std::vector<std::string> set_;
};
