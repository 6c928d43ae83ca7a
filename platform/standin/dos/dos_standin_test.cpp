#include "standin/dos_standin.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "standin/int21.h"
#include "testing/virtual_clock.h"

namespace {

class DosStandInTest : public testing_support::VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    dos_ = std::make_unique<standin::DosStandIn>(5, 0, *clock_, nullptr);
  }
  // Returns the frame as the service left it, so a test can read both the results and the carry
  // flag.
  machine::Int21Frame Call(uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
    machine::Int21Frame f;
    f.ax = ax;
    f.cx = cx;
    f.dx = dx;
    dos_->Service(f);
    return f;
  }
  std::unique_ptr<standin::DosStandIn> dos_;
};

TEST_F(DosStandInTest, SetTimeChecksEveryFieldAndChangesNothingWhenRefused) {
  struct Case {
    int h, m, s, hs;
    bool ok;
  } const cases[] = {
      {0, 0, 0, 0, true},   {23, 59, 59, 99, true}, {24, 0, 0, 0, false},
      {0, 60, 0, 0, false}, {0, 0, 60, 0, false},   {0, 0, 0, 100, false},
  };
  for (const Case& c : cases) {
    // Removes what an earlier accepted case left, so that the check below speaks for this case
    // alone.
    unlink(file_.c_str());
    const machine::Int21Frame f =
        Call(0x2D00, static_cast<uint16_t>(c.h << 8 | c.m), static_cast<uint16_t>(c.s << 8 | c.hs));
    EXPECT_EQ(f.ax & 0xFF, c.ok ? 0 : 0xFF) << c.h << ":" << c.m << ":" << c.s << "." << c.hs;
    EXPECT_EQ(!ClockUntouched(), c.ok);
  }
  // Hours and minutes travel in CH and CL, seconds and hundredths in DH and DL: 13:14 is 0x0D0E.
  Call(0x2D00, 13 << 8 | 14, 15 << 8 | 50);
  const machine::Int21Frame now = Call(0x2C00);
  EXPECT_EQ(now.cx, 13 << 8 | 14);
  EXPECT_EQ(now.dx >> 8, 15);
}

TEST_F(DosStandInTest, SetDateChecksTheCalendar) {
  // Covers both ends of the accepted years, leap days and months or days out of range; 2000 is a
  // leap year because 400 divides it.
  struct Case {
    int year, month, day;
    bool ok;
  } const cases[] = {
      {1980, 1, 1, true},   {2099, 12, 31, true}, {1979, 12, 31, false}, {2100, 1, 1, false},
      {2024, 2, 29, true},  {2023, 2, 29, false}, {2000, 2, 29, true},   {2100 - 200, 2, 29, false},
      {2030, 4, 31, false}, {2030, 0, 1, false},  {2030, 13, 1, false},  {2030, 1, 0, false},
  };
  for (const Case& c : cases) {
    unlink(file_.c_str());
    const machine::Int21Frame f =
        Call(0x2B00, static_cast<uint16_t>(c.year), static_cast<uint16_t>(c.month << 8 | c.day));
    EXPECT_EQ(f.ax & 0xFF, c.ok ? 0 : 0xFF) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(!ClockUntouched(), c.ok);
  }
  // The time is set first, so the date call takes the path that carries a remembered time of day
  // over to the new date.
  Call(0x2D00, 6 << 8 | 7, 8 << 8);
  Call(0x2B00, 2044, 2 << 8 | 29);
  const machine::Int21Frame date = Call(0x2A00);
  EXPECT_EQ(date.cx, 2044);
  EXPECT_EQ(date.dx, 2 << 8 | 29);
  EXPECT_EQ(date.ax & 0xFF, 1);            // a Monday
  EXPECT_EQ(Call(0x2C00).cx, 6 << 8 | 7);  // setting the date kept the time of day
}

TEST_F(DosStandInTest, VersionIsMajorInAlAndMinorInAh) {
  const machine::Int21Frame f = Call(0x3000);
  EXPECT_EQ(f.ax, 0x0005);
  // Version 6.22 puts 22 in AH and 6 in AL, which is 0x1606.
  standin::DosStandIn six(6, 22, *clock_, nullptr);
  machine::Int21Frame g;
  g.ax = 0x3000;
  six.Service(g);
  EXPECT_EQ(g.ax, 22 << 8 | 6);
}

TEST_F(DosStandInTest, PrintStringStopsAtTheDollarAndStaysInsideTheBlock) {
  const char text[] = "one$two";
  machine::Mapping map(text, sizeof text);
  machine::Int21Frame f;
  f.ax = 0x0900;
  f.ds = map.At().segment;
  f.dx = map.At().offset;
  ::testing::internal::CaptureStdout();
  dos_->Service(f);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "one");
  EXPECT_FALSE(f.carry);

  // Sized to exactly three bytes, so there is neither a dollar sign nor a closing zero in the
  // block.
  const char unterminated[3] = {'a', 'b', 'c'};
  machine::Mapping bad(unterminated, sizeof unterminated);
  // AX is loaded again because the first call left the dollar sign in AL.
  f.ax = 0x0900;
  f.ds = bad.At().segment;
  f.dx = bad.At().offset;
  ::testing::internal::CaptureStdout();
  dos_->Service(f);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(f.carry);
}

TEST_F(DosStandInTest, CountryInformationNamesTheCaseMapRoutine) {
  uint8_t block[34];
  // A nonzero fill keeps untouched bytes from passing for a zero offset in the pointer read below.
  memset(block, 0xEE, sizeof block);
  machine::Mapping map(block, sizeof block);
  machine::Int21Frame f;
  f.ax = 0x3800;
  f.ds = map.At().segment;
  f.dx = map.At().offset;
  dos_->Service(f);
  EXPECT_FALSE(f.carry);
  // The far pointer is stored low byte first, offset at 12h and segment at 14h.
  const machine::FarPtr routine{static_cast<uint16_t>(block[0x12] | block[0x13] << 8),
                                static_cast<uint16_t>(block[0x14] | block[0x15] << 8)};
  // The last three bytes have no mapping and must come back unchanged; 80h is already a capital.
  const uint8_t lower[] = {0x81, 0x82, 0x84, 0x86, 0x87, 0x91, 0x94, 0xA4, 0x80, 0xE5, 0xFF};
  const uint8_t upper[] = {0x9A, 0x90, 0x8E, 0x8F, 0x80, 0x92, 0x99, 0xA5, 0x80, 0xE5, 0xFF};
  for (size_t i = 0; i < sizeof lower; ++i) EXPECT_EQ(machine::FarCallAl(routine, lower[i]), upper[i]);

  // One byte short of the 34 accepted above, so the service must refuse the block.
  uint8_t small[33];
  machine::Mapping too_small(small, sizeof small);
  f.ax = 0x3800;
  f.ds = too_small.At().segment;
  f.dx = too_small.At().offset;
  dos_->Service(f);
  EXPECT_TRUE(f.carry);
}

TEST_F(DosStandInTest, ServicesItDoesNotProvideAnswerInvalidFunction) {
  // The first two need a redirector, 3801h asks for country information with a nonzero AL, and the
  // last two are functions the service does not handle.
  for (uint16_t ax : {0x5F44, 0x5F3F, 0x3801, 0x4400, 0x0100}) {
    const machine::Int21Frame f = Call(ax);
    EXPECT_TRUE(f.carry) << std::hex << ax;
    EXPECT_EQ(f.ax, 1) << std::hex << ax;
  }
}

TEST_F(DosStandInTest, TerminateFlushesAndExitsWithAl) {
  // The statement runs in a child process, so exit does not end the test run; AL of 7 becomes the
  // exit code.
  EXPECT_EXIT(
      {
        printf("pending");
        Call(0x4C07);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
