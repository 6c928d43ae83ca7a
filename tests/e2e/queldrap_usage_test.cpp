// What a user sees before any network traffic: the usage line, the long-name refusal, a bad setting, and
// the Calling line reaching a terminal while the call is still under way.
#include <sys/stat.h>

#include "queldrap_e2e.h"
#include "terminal.h"

namespace testing_support {
namespace {

class QueldrapUsage : public QueldrapTest {};

TEST_F(QueldrapUsage, NoArgumentIsTheUsageLineAloneAndStatusOne) {
  ClockFile clock(0);
  ProgramOptions options;
  options.env = {{"QUELDRA_CLOCK", clock.path()}};
  const ProgramRun run = RunProgram(BuiltProgram("queldrap"), options);
  EXPECT_EQ(run.out, "\nTime Server Name Must be Specified\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_status, 1);
}

TEST_F(QueldrapUsage, TooLongANameIsRefusedBeforeAnyCall) {
  ClockFile clock(kWrongOffset);
  const std::string before = clock.Content();
  const ProgramRun run =
      RunQueldrap(clock, {.argument = std::string(20, 'x'), .isolated_network = CanIsolateNetwork()});
  EXPECT_EQ(run.out, "\nTime Server Name Too Long\n");
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(clock.Content(), before);
}

TEST_F(QueldrapUsage, BadSettingNamesTheVariableAndDoesNotRun) {
  ClockFile clock(0);
  const ProgramRun run = RunQueldrap(clock, {.timeout_ms = 0, .more_env = {{"QUELDRA_ALIGN", "maybe"}}});
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("QUELDRA_ALIGN"), std::string::npos) << run.err;
  EXPECT_EQ(run.exit_status, 78);
}

// A clock that is no regular file, an offset past the documented range, or a name the host cannot hold:
// refused at once, before anything is asked or set.
TEST_F(QueldrapUsage, ClockFileThatCannotBeTrustedIsABadSetting) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  WriteFile(dir.File("far"), "9223372036854775807\n");
  for (const std::string& path :
       {dir.File("fifo"), std::string("/dev/zero"), dir.File("far"), dir.File(std::string(256, 'c'))}) {
    ProgramOptions options;
    options.args = {"timesrv"};
    options.env = {{"QUELDRA_CLOCK", path}, {"QUELDRA_HOSTS", "timesrv=127.0.0.1:9"}};
    options.isolated_network = CanIsolateNetwork();
    options.kill_after_ms = 5000;
    const ProgramRun run = RunProgram(BuiltProgram("queldrap"), options);
    EXPECT_EQ(run.exit_status, 78) << path;
    EXPECT_EQ(run.err.rfind("queldrap: QUELDRA_CLOCK: " + path + " ", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// On a terminal each message is flushed as it is printed: the Calling line is on the screen while the
// program still waits for a server that does not answer.
TEST_F(QueldrapUsage, CallingLineIsOnTheTerminalDuringTheCall) {
  ExpectCallingLineOnTheTerminalDuringTheCall("queldrap");
}

}  // namespace
}  // namespace testing_support
