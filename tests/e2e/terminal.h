// What a user at a terminal sees of a program: run under a pseudo-terminal, the screen read as it fills.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "queldrap_e2e.h"
#include "standin/host_clock.h"

namespace testing_support {

// On a terminal each message is flushed as it is printed: the Calling line of the built program `name` is
// on the screen while the program still waits for a server that does not answer.
inline void ExpectCallingLineOnTheTerminalDuringTheCall(const std::string& name) {
  ClockFile clock(0);
  const std::string program = BuiltProgram(name);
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
    setenv("QUELDRA_COMPUTERNAME", "WKSTA", 1);
    execl(program.c_str(), program.c_str(), "timesrv", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  const int64_t deadline = standin::HostMonotonicNs() + 1500 * kMs;
  bool running_when_seen = false;
  while (standin::HostMonotonicNs() < deadline) {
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

}  // namespace testing_support
