// queldrap's own start-up and bindings, with only the network transport replaced.
#include "queldrap.h"

#include "testing/program_test.h"

namespace {

class QueldrapTest : public ProgramTest {};

TEST_F(QueldrapTest, SetsTheVirtualClockToTheReplysDateAndTime) {
  TimeOfDayFields f = ReplyAt(2044, 2, 29, 13, 14, 15);
  f.hundredths = 99;  // not copied: the clock is set at hundredths 0
  FixedTransport transport(f);
  EXPECT_EQ(Run(QueldrapMain, {"queldrap", "timesrv"}, &transport), 0);
  EXPECT_EQ(out_, "\nCalling \\\\TIMESRV\n\nTime Set\n");
  EXPECT_EQ(transport.asked, std::vector<std::string>{"TIMESRV"});
  const int64_t target = 2340364455;  // 2044-02-29 13:14:15 UTC
  EXPECT_GE(WorkstationSeconds(), target);
  EXPECT_LE(WorkstationSeconds(), target + 1);
}

TEST_F(QueldrapTest, KernelRefusalLeavesTheClockAlone) {
  FixedTransport transport(ReplyAt(2080, 1, 1, 10));  // beyond what the kernel accepts
  EXPECT_EQ(Run(QueldrapMain, {"queldrap", "timesrv"}, &transport), 3);
  EXPECT_EQ(out_, "\nCalling \\\\TIMESRV\n\nTime And Date Not Set , error 87\n");
  EXPECT_TRUE(ClockUntouched());
}

TEST_F(QueldrapTest, OutcomesThatNeverReachTheServer) {
  struct Case {
    const char* argument;
    const char* redirector;
    const char* out;
  } const cases[] = {
      {"timesrv", "off", "\nCalling \\\\TIMESRV\n\nError 2138 Trying to get the Time from \\\\TIMESRV\n"},
      {"\\\\srv\\share", "on",
       "\nCalling \\\\SRV\\SHARE\n\nError 2351 Trying to get the Time from \\\\SRV\\SHARE\n"},
      {"\\srv", "on", "\nCalling \\SRV\n\nError 2351 Trying to get the Time from \\SRV\n"},
  };
  for (const Case& c : cases) {
    Set("QUELDRA_REDIRECTOR", c.redirector);
    FixedTransport transport(ReplyAt(2030, 1, 1, 0));
    EXPECT_EQ(Run(QueldrapMain, {"queldrap", c.argument}, &transport), 2) << c.argument;
    EXPECT_EQ(out_, c.out);
    EXPECT_TRUE(transport.asked.empty()) << c.argument;
    EXPECT_TRUE(ClockUntouched()) << c.argument;
  }
}

}  // namespace
