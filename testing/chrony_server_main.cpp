// chrony-server [OFFSET]: the tests' chronyd fixture as a process of its own, for the callers that are not
// C++ (the DOSBox tests, tools/demo). Starts chronyd on a free loopback port, answering as synchronized,
// its clock OFFSET (a libfaketime offset such as "+3d" or "+185100") from the host's when one is given;
// prints the port on a line of its own; stops chronyd and ends when its standard input closes or when it
// is asked to end (SIGTERM, SIGINT, SIGHUP). Exit status 1, with the reason on standard error, when chronyd
// does not come up.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "testing/chrony_server.h"

namespace {

void Ignore(int) {}

// Waits for the end of standard input or for one of the ending signals, whichever comes first. The
// signals are blocked but while ppoll waits, so one that comes in between is not lost.
void WaitForTheEnd() {
  sigset_t ending, waiting;
  sigemptyset(&ending);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, number);
  sigprocmask(SIG_BLOCK, &ending, &waiting);
  struct sigaction action = {};
  action.sa_handler = Ignore;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
  for (;;) {
    pollfd input = {0, POLLIN, 0};
    if (ppoll(&input, 1, nullptr, &waiting) < 0) return;  // a signal (EINTR) or a failure
    char buffer[64];
    if (read(0, buffer, sizeof buffer) <= 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing_support::ChronyOptions options;
  if (argc > 1) options.faketime = argv[1];
  testing_support::ChronyServer server;
  std::string error;
  if (!server.Start(options, &error)) {
    fprintf(stderr, "chrony-server: %s\n", error.c_str());
    return 1;
  }
  printf("%u\n", server.port());
  fflush(stdout);
  WaitForTheEnd();
  return 0;
}
