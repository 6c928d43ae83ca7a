// A time server on loopback that holds its client up: at the first request it stops the process that asked
// (SIGSTOP, and waits to see it stopped), answers while it is stopped, and lets it go on a given time later.
// The answer waits in the client's socket all that time, as one does for a process the host did not run.
// With `stop_after_ns`, it answers at once and stops the client that long after: a client held up while
// it works on the answer.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <atomic>
#include <thread>

#include "testing/sntp_responder.h"

namespace testing_support {

class HoldingServer {
 public:
  // A server whose clock runs `server_offset_ns` from the host's. The client is the one child process of
  // this test (a program run by RunProgram, a body run by RunInChild).
  HoldingServer(int64_t server_offset_ns, int64_t hold_ns, int64_t stop_after_ns = 0);
  ~HoldingServer();
  HoldingServer(const HoldingServer&) = delete;
  HoldingServer& operator=(const HoldingServer&) = delete;

  bool ok() const { return responder_.ok(); }
  uint16_t port() const { return responder_.port(); }
  // Whether the client was seen stopped before the answer left.
  bool held() const { return held_; }
  // The host time at which the client was let go on (0 until then).
  int64_t resumed_ns() const { return resumed_ns_; }

 private:
  std::vector<ResponderDatagram> Answer(const standin::SntpPacket& request);
  // Stops the client, now or after `stop_after_ns_`, and has it let go on after the hold.
  void Hold();
  // Stops the client and waits to see it stopped; held() says whether it was.
  bool Stop(pid_t client);
  // Lets the stopped client go on after the hold.
  void Resume(pid_t client);

  const int64_t server_offset_ns_;
  const int64_t hold_ns_;
  const int64_t stop_after_ns_;
  std::atomic<bool> asked_{false};
  std::atomic<bool> held_{false};
  std::atomic<int64_t> resumed_ns_{0};
  std::thread resumer_;
  SntpResponder responder_;
};

// The one child process of this process; 0 when there is none or more than one.
pid_t OnlyChildProcess();

}  // namespace testing_support
