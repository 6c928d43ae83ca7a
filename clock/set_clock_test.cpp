#include "clock/set_clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/os2.h"
#include "standin/dos_standin.h"
#include "standin/os2_standin.h"
#include "standin/settings.h"
#include "testing/int21_double.h"
#include "testing/virtual_clock.h"

namespace {

class SetClockTest : public testing_support::VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    dos_ = std::make_unique<standin::DosStandIn>(6, 22, *clock_, nullptr);
    // The stand-in DOS answers, and every request on the way is recorded.
    recorder_ = std::make_unique<int21_double::ScriptedInt21>();
    for (uint8_t ah : {0x2B, 0x2D}) recorder_->OnAh(ah, {int21_double::Forward(*dos_)});
    os2_ = standin::Os2StandIn{clock_.get(), nullptr};
    standin::InstallOs2(&os2_);
  }
  void TearDown() override {
    recorder_.reset();
    // The installed pointer refers to a member of this fixture, so it is withdrawn before the
    // fixture is destroyed.
    standin::InstallOs2(nullptr);
  }
  static DATETIME Record(DateTimeFields f) {
    DATETIME d;
    EncodeDateTime(f, &d);
    return d;
  }

  std::unique_ptr<standin::DosStandIn> dos_;
  std::unique_ptr<int21_double::ScriptedInt21> recorder_;
  standin::Os2StandIn os2_;
};

TEST_F(SetClockTest, DosSetsTimeThenDateWithHundredthsZero) {
  const DATETIME d = Record({10, 20, 30, 50, 15, 6, 2031, 0, 0});
  EXPECT_EQ(SetClockDos(&d), 0);
  ASSERT_EQ(recorder_->requests().size(), 2u);
  const machine::Int21Frame& time = recorder_->requests()[0].in;
  EXPECT_EQ(time.ax >> 8, 0x2D);
  EXPECT_EQ(time.cx, 10 << 8 | 20);
  EXPECT_EQ(time.dx, 30 << 8 | 0);  // DL = 0 whatever the record's hundredths
  const machine::Int21Frame& date = recorder_->requests()[1].in;
  EXPECT_EQ(date.ax >> 8, 0x2B);
  EXPECT_EQ(date.cx, 2031);
  EXPECT_EQ(date.dx, 6 << 8 | 15);
  EXPECT_NEAR(WorkstationSeconds(), 1939285230, 1);  // 2031-06-15 10:20:30 UTC
}

TEST_F(SetClockTest, DosRefusedTimeIsOneAndNoDateCall) {
  // Hour 24 is one past the last valid hour while the date is valid, so the refusal can only come
  // from the time.
  const DATETIME d = Record({24, 0, 0, 0, 1, 1, 2030, 0, 0});
  EXPECT_EQ(SetClockDos(&d), 1);
  ASSERT_EQ(recorder_->requests().size(), 1u);
  EXPECT_EQ(recorder_->requests()[0].in.ax >> 8, 0x2D);
  EXPECT_TRUE(ClockUntouched());
}

TEST_F(SetClockTest, DosRefusedDateLeavesTheNewTime) {
  // The time is valid and month 13 is not, so the failure comes after the time has been set.
  const DATETIME d = Record({7, 8, 9, 0, 1, 13, 2030, 0, 0});
  const uint16_t result = SetClockDos(&d);
  EXPECT_NE(result, 0);
  EXPECT_EQ(result, kSetClockDateRefused);
  ASSERT_EQ(recorder_->requests().size(), 2u);
  EXPECT_EQ(recorder_->requests()[1].in.ax >> 8, 0x2B);
  // The remainder is the time of day, 25689 seconds for 07:08:09, whatever date the clock kept.
  EXPECT_EQ(WorkstationSeconds() % 86400, 7 * 3600 + 8 * 60 + 9);
}

// A service that comes back with carry set has failed, whatever AL says.
TEST_F(SetClockTest, DosCarrySetWithAlZeroIsARefusal) {
  const int21_double::Answer carry_al_zero = [](machine::Int21Frame& f) {
    f.carry = true;
    // Clears AL and keeps AH, so the carry flag alone marks the failure.
    f.ax = static_cast<uint16_t>(f.ax & 0xFF00);
  };
  const DATETIME d = Record({10, 20, 30, 0, 15, 6, 2031, 0, 0});
  recorder_->OnAh(0x2D, {carry_al_zero});
  EXPECT_EQ(SetClockDos(&d), kSetClockTimeRefused);
  EXPECT_EQ(recorder_->Services(), std::vector<uint16_t>{0x2D00});  // the date is not tried
  // Time requests succeed again, so the second call gets as far as the date.
  recorder_->OnAh(0x2D, {int21_double::Forward(*dos_)});
  recorder_->OnAh(0x2B, {carry_al_zero});
  EXPECT_EQ(SetClockDos(&d), kSetClockDateRefused);
}

TEST_F(SetClockTest, Os2SetsTheWholeRecordInOneCall) {
  // Zone -1 shifts nothing: the expected second is the record's time read as UTC, not one minute
  // off.
  const DATETIME d = Record({23, 59, 58, 0, 31, 12, 2079, -1, 0});
  EXPECT_EQ(SetClockOs2(&d), 0);
  EXPECT_TRUE(recorder_->requests().empty());
  EXPECT_NEAR(WorkstationSeconds(), 3471292798, 1);  // 2079-12-31 23:59:58 UTC
}

TEST_F(SetClockTest, Os2ZoneIsMinutesWestOfUtc) {
  const DATETIME d = Record({12, 0, 0, 0, 1, 7, 2030, 300, 2});
  EXPECT_EQ(SetClockOs2(&d), 0);
  EXPECT_NEAR(WorkstationSeconds(), 1909137600 + 5 * 3600, 1);  // 2030-07-01 12:00 at UTC-5
}

// The kernel reads the record's bytes as they lie: written here by hand, not by the encoder it shares.
TEST_F(SetClockTest, Os2ReadsTheRecordsBytesAsTheyLie) {
  const DATETIME d = {{12, 0, 0, 0, 1, 7, 0xEE, 0x07, 0x2C, 0x01, 2}};  // 2030-07-01 12:00, zone 300
  EXPECT_EQ(SetClockOs2(&d), 0);
  EXPECT_NEAR(WorkstationSeconds(), 1909137600 + 5 * 3600, 1);
  // C4h FFh is the little-endian word FFC4h, -60 as a signed value, so UTC is one hour before the
  // record's time.
  const DATETIME west = {{12, 0, 0, 0, 1, 7, 0xEE, 0x07, 0xC4, 0xFF, 2}};  // zone -60: UTC+1
  EXPECT_EQ(SetClockOs2(&west), 0);
  EXPECT_NEAR(WorkstationSeconds(), 1909137600 - 3600, 1);
}

TEST_F(SetClockTest, Os2KernelRefusalComesBackUnchanged) {
  // Each row has one field out of range, such as 29 February in the common year 2031, or a zone
  // one minute beyond 720 either way.
  const DateTimeFields bad[] = {
      {24, 0, 0, 0, 1, 1, 2030, -1, 0},  {0, 60, 0, 0, 1, 1, 2030, -1, 0},  {0, 0, 60, 0, 1, 1, 2030, -1, 0},
      {0, 0, 0, 100, 1, 1, 2030, -1, 0}, {0, 0, 0, 0, 29, 2, 2031, -1, 0},  {0, 0, 0, 0, 1, 13, 2030, -1, 0},
      {0, 0, 0, 0, 0, 1, 2030, -1, 0},   {0, 0, 0, 0, 1, 1, 1979, -1, 0},   {0, 0, 0, 0, 1, 1, 2080, -1, 0},
      {0, 0, 0, 0, 1, 1, 2030, 721, 0},  {0, 0, 0, 0, 1, 1, 2030, -721, 0},
  };
  for (const DateTimeFields& f : bad) {
    const DATETIME d = Record(f);
    EXPECT_EQ(SetClockOs2(&d), kErrorInvalidParameter) << +f.hours << ":" << +f.minutes << ":" << +f.seconds
                                                       << " " << f.year << "-" << +f.month << "-" << +f.day;
  }
  EXPECT_TRUE(ClockUntouched());
  // 2032 is a leap year and -720 is the last zone accepted on that side, so this record must pass.
  const DATETIME leap = Record({0, 0, 0, 0, 29, 2, 2032, -720, 0});
  EXPECT_EQ(SetClockOs2(&leap), 0);
}

TEST_F(SetClockTest, Os2RefusingClockIsAccessDenied) {
  // A clock file in a folder that does not exist cannot be written: the clock refuses.
  std::string error;
  auto locked = standin::OpenWorkstationClock(dir_.File("missing/clock"), &error);
  ASSERT_NE(locked, nullptr) << error;
  os2_.clock = locked.get();
  const DATETIME d = Record({1, 2, 3, 0, 4, 5, 2030, -1, 0});
  EXPECT_EQ(SetClockOs2(&d), kErrorAccessDenied);
  // The refusing clock is destroyed when the test ends, so os2_ must not keep its pointer.
  os2_.clock = clock_.get();
}

}  // namespace
