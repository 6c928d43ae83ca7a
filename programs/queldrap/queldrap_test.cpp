// queldrap's own start-up and bindings, with only the network transport replaced.
#include "queldrap.h"

#include "testing/program_test.h"

namespace {

class QueldrapTest : public ProgramTest {};

TEST_F(QueldrapTest, SetsTheVirtualClockToTheReplysDateAndTime) {
  ExpectClockSetFromTheReply(QueldrapMain, "queldrap");
}

TEST_F(QueldrapTest, KernelRefusalLeavesTheClockAlone) {
  FixedTransport transport(ReplyAt(2080, 1, 1, 10));  // beyond what the kernel accepts
  EXPECT_EQ(Run(QueldrapMain, {"queldrap", "timesrv"}, &transport), 3);
  EXPECT_EQ(out_, "\nCalling \\\\TIMESRV\n\nTime And Date Not Set , error 87\n");
  EXPECT_TRUE(ClockUntouched());
}

TEST_F(QueldrapTest, ClockFileRefusalGivesItsReason) {
  ExpectClockRefusalWithItsReason(QueldrapMain, "queldrap", 5);
}

TEST_F(QueldrapTest, OutcomesThatNeverReachTheServer) {
  for (const UnreachedCase& c : kUnreachedByBoth) ExpectServerNotReached(QueldrapMain, "queldrap", c);
}

TEST_F(QueldrapTest, SlashQuestionMarkIsTheUsageAndAsksNoServer) {
  ExpectUsageOnSlashQuestionMark(QueldrapMain, "queldrap", "QUELDRAP");
}

}  // namespace
