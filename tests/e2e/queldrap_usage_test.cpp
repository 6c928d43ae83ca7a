// What a user sees before any network traffic: the usage line, the long-name refusal, a bad setting, and
// the Calling line reaching a terminal while the call is still under way.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "queldrap_e2e.h"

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
  ClockFile clock(0);
  const std::string program = BuiltProgram("queldrap");
  // A server that takes the request and never answers.
  const int silent = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string hosts = Hosts("timesrv", ntohs(address.sin_port));
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    unsetenv("QUELDRA_HOSTS");
    setenv("QUELDRA_CLOCK", clock.path().c_str(), 1);
    setenv("QUELDRA_HOSTS", hosts.c_str(), 1);
    setenv("QUELDRA_TIMEOUT_MS", "2000", 1);
    execl(program.c_str(), program.c_str(), "timesrv", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  const int64_t deadline = MonotonicNs() + 1500 * kMs;
  bool running_when_seen = false;
  while (MonotonicNs() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buffer[256];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      screen.append(buffer, static_cast<size_t>(n));
    }
    if (screen.find("Calling \\\\TIMESRV\r\n") != std::string::npos) {
      int status = 0;
      running_when_seen = waitpid(pid, &status, WNOHANG) == 0;
      break;
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  close(silent);
  EXPECT_TRUE(running_when_seen) << "screen: " << screen;
  EXPECT_EQ(screen, "\r\nCalling \\\\TIMESRV\r\n");  // line feeds reach the terminal as CR LF
}

}  // namespace
}  // namespace testing_support
