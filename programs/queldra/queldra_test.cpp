// queldra's own start-up and bindings, with only the network transport replaced.
#include "queldra.h"

#include <memory>

#include "standin/dos_standin.h"
#include "standin/settings.h"
#include "standin/start.h"
#include "testing/child_run.h"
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

// The stand-in DOS at a given version, without a redirector, installed for the object's lifetime with
// every request recorded.
struct DosAtVersion {
  DosAtVersion(uint8_t major, uint8_t minor, standin::WorkstationClock& clock)
      : dos(major, minor, clock, nullptr) {
    for (int ah = 0; ah < 0x100; ++ah) recorder.OnAh(static_cast<uint8_t>(ah), {int21_double::Forward(dos)});
  }
  standin::DosStandIn dos;
  int21_double::ScriptedInt21 recorder;
};

// The start-up with a main routine that shows whether and how it ran.
int StartUp(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return QueldraStartUp(static_cast<int>(args.size()), argv.data(), [](int argc, char** argv) {
    printf("main routine: %d arguments, %s\n", argc, argc > 1 ? argv[1] : "-");
    return 42;
  });
}

TEST_F(QueldraTest, StartUpRefusalPrintsOneLineExitsOneAndNeverRunsMain) {
  std::string error;
  std::unique_ptr<standin::WorkstationClock> clock = standin::OpenWorkstationClock(file_, &error);
  ASSERT_NE(clock, nullptr) << error;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"queldra"}, {"queldra", "timesrv"}}) {
    const int21_double::ChildRun run = int21_double::RunInChild([&] {
      DosAtVersion dos(3, 5, *clock);
      return StartUp(args);
    });
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "This program cannot be run under this version of DOS\r\n");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_TRUE(ClockUntouched());
}

TEST_F(QueldraTest, StartUpAcceptsThenRunsMainOnceWithTheArguments) {
  std::string error;
  std::unique_ptr<standin::WorkstationClock> clock = standin::OpenWorkstationClock(file_, &error);
  ASSERT_NE(clock, nullptr) << error;
  DosAtVersion dos(3, 10, *clock);
  ::testing::internal::CaptureStdout();
  const int status = StartUp({"queldra", "timesrv", "more"});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 42);
  EXPECT_EQ(out, "main routine: 3 arguments, timesrv\n");
  EXPECT_EQ(dos.recorder.Services(), std::vector<uint16_t>{0x3000}) << "the gate asks for the version alone";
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
  const int status = QueldraProgram(argc, argv);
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

}  // namespace
