// The start-up on the stand-in DOS: the version gate first and once, then the main routine.
#include "startup/dos_program.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "standin/dos_standin.h"
#include "testing/child_run.h"
#include "testing/int21_double.h"
#include "testing/virtual_clock.h"

namespace {

class DosProgramTest : public testing_support::VirtualClockTest {};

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
  return DosProgramMain(static_cast<int>(args.size()), argv.data(), [](int argc, char** argv) {
    printf("main routine: %d arguments, %s\n", argc, argc > 1 ? argv[1] : "-");
    return 42;
  });
}

TEST_F(DosProgramTest, RefusalPrintsOneLineExitsOneAndNeverRunsMain) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"queldra"}, {"queldra", "timesrv"}}) {
    const int21_double::ChildRun run = int21_double::RunInChild([&] {
      DosAtVersion dos(3, 5, *clock_);
      return StartUp(args);
    });
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "This program cannot be run under this version of DOS\r\n");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_TRUE(ClockUntouched());
}

TEST_F(DosProgramTest, AcceptsThenRunsMainOnceWithTheArguments) {
  DosAtVersion dos(3, 10, *clock_);
  ::testing::internal::CaptureStdout();
  const int status = StartUp({"queldra", "timesrv", "more"});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 42);
  EXPECT_EQ(out, "main routine: 3 arguments, timesrv\n");
  EXPECT_EQ(dos.recorder.Services(), std::vector<uint16_t>{0x3000}) << "the gate asks for the version alone";
}

}  // namespace
