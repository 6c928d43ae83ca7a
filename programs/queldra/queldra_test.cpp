// queldra on the stand-in: the program whole, start-up included, with only the network transport replaced.
#include "queldra.h"

#include "standin/start.h"
#include "startup/dos_program.h"
#include "testing/int21_double.h"
#include "testing/program_test.h"

namespace {

class QueldraTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    Set("QUELDRA_COMPUTERNAME", "WKSTA");
  }
};

TEST_F(QueldraTest, SetsTheVirtualClockThroughTheRedirector) {
  ExpectClockSetFromTheReply(QueldraMain, "queldra");
}

TEST_F(QueldraTest, OutcomesThatNeverReachTheServer) {
  for (const UnreachedCase& c : kUnreachedByBoth) ExpectServerNotReached(QueldraMain, "queldra", c);
  // The DOS network client also refuses the workstation itself.
  ExpectServerNotReached(
      QueldraMain, "queldra",
      {"wksta", "on", "\nCalling \\\\WKSTA\n\nError 2106 Trying to get the Time from \\\\WKSTA\n"});
}

TEST_F(QueldraTest, ClockRefusalAfterTheReply) {
  FixedTransport transport(ReplyAt(2030, 1, 1, 24));  // DOS refuses the time
  EXPECT_EQ(Run(QueldraMain, {"queldra", "timesrv"}, &transport), 3);
  EXPECT_EQ(out_, "\nCalling \\\\TIMESRV\n\nTime And Date Not Set , error 1\n");
  EXPECT_TRUE(ClockUntouched());
}

TEST_F(QueldraTest, ClockFileRefusalGivesItsReason) {
  ExpectClockRefusalWithItsReason(QueldraMain, "queldra", 1);
}

// What one run asks of DOS, recorded between the stand-in DOS and the program.
struct Int21Call {
  uint16_t ax, bx, cx, dx;
  bool operator==(const Int21Call&) const = default;
};
void PrintTo(const Int21Call& c, std::ostream* os) {
  *os << std::hex << "{" << c.ax << " " << c.bx << " " << c.cx << " " << c.dx << "}";
}
std::vector<Int21Call> recorded_calls;

int RecordedProgram(int argc, char** argv) {
  standin::Int21Handler* const dos = standin::InstallInt21(nullptr);
  standin::InstallInt21(dos);
  int21_double::ScriptedInt21 recorder;
  for (int ah = 0; ah < 0x100; ++ah) recorder.OnAh(static_cast<uint8_t>(ah), {int21_double::Forward(*dos)});
  const int status = DosProgramMain(argc, argv);
  recorded_calls.clear();
  for (const int21_double::Request& r : recorder.requests())
    recorded_calls.push_back({r.in.ax, r.in.bx, r.in.cx, r.in.dx});
  return status;
}

int RecordedMain(int argc, char** argv, standin::TimeTransport* transport) {
  return standin::RunOnStandIn("queldra", argc, argv, transport, RecordedProgram);
}

TEST_F(QueldraTest, OneRunsWholeInt21SequenceInOrder) {
  FixedTransport transport(ReplyAt(2044, 2, 29, 13, 14, 15));
  ASSERT_EQ(Run(RecordedMain, {"queldra", "timesrv"}, &transport), 0) << out_;
  EXPECT_EQ(recorded_calls, (std::vector<Int21Call>{
                                {0x3000, 0, 0, 0},                   // the version gate
                                {0x5F44, 0, 364, 0},                 // is the server this workstation?
                                {0x5F44, 0, 364, 0},                 // asked again by the remote API call
                                {0x5F3F, 6, 91, 0},                  // remote API 91, no auxiliary descriptor
                                {0x2D00, 0, 13 << 8 | 14, 15 << 8},  // time, hundredths 0
                                {0x2B00, 0, 2044, 2 << 8 | 29},      // then the date
                            }));
}

TEST_F(QueldraTest, SlashQuestionMarkIsTheUsageAndAsksNoServer) {
  ExpectUsageOnSlashQuestionMark(QueldraMain, "queldra", "QUELDRA");
}

}  // namespace
