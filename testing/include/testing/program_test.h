// Shared by the tests of the programs' own start-up and bindings, which replace only the network transport.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "machine/records.h"
#include "standin/address_space.h"
#include "standin/time_transport.h"
#include "testing/replies.h"
#include "testing/virtual_clock.h"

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

using testing_support::ReplyAt;

// A program's main with the fixture's virtual clock named by QUELDRA_CLOCK; the QUELDRA_* variables a test
// sets are cleared after it.
class ProgramTest : public testing_support::VirtualClockTest {
 protected:
  using Main = int (*)(int argc, char** argv, standin::TimeTransport* transport);

  void SetUp() override {
    VirtualClockTest::SetUp();
    Set("QUELDRA_CLOCK", file_);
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

  std::string out_;

 private:
  std::vector<std::string> set_;
};
