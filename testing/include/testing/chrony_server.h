// A real NTP server for tests: chronyd serving on a loopback port with no upstream, kept off the host's
// clock twice over (-x, and the capability to set the time dropped from its bounding set).
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "testing/process.h"

namespace testing_support {

struct ChronyOptions {
  // With "local stratum 10" it answers as synchronized; without, as unsynchronized (leap 3, stratum 0).
  bool synchronized = true;
  // A libfaketime offset such as "+3d": the server then keeps a clock that far from the host's.
  std::string faketime;
};

class ChronyServer {
 public:
  // Where chronyd is, or empty: tests skip only for this.
  static std::string Chronyd();
  // Whether the faketime library is there, for ChronyOptions::faketime.
  static bool FaketimeAvailable();

  ChronyServer() = default;
  ~ChronyServer() { Stop(); }
  ChronyServer(const ChronyServer&) = delete;
  ChronyServer& operator=(const ChronyServer&) = delete;

  // Starts chronyd on a free loopback port and waits until it answers (synchronized, if asked to be).
  bool Start(const ChronyOptions& options, std::string* error);
  void Stop();
  // Stops and continues the process: a server that is up but answers nothing.
  void Pause();
  void Resume();

  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string Log() const;

 private:
  // One attempt: chronyd with its configuration and environment, then the wait for its first answer.
  bool Launch(const ChronyOptions& options, std::string* error);
  // The test's environment, with libfaketime preloaded when options.faketime asks for it.
  static bool Environment(const ChronyOptions& options, std::vector<std::string>* env, std::string* error);
  // Starts args[0] with `env`, standard output and error into `log`; the child's pid, or -1.
  static pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env, const std::string& log);
  // Until chronyd answers (synchronized, if asked to be), it ends, or 10 s have passed.
  bool WaitUntilAnswering(bool synchronized, std::string* error);
  // After the process is reaped: what it left behind is removed.
  void Ended();

  TempDir dir_;
  pid_t pid_ = -1;
  bool faketime_ = false;
  uint16_t port_ = 0;
};

}  // namespace testing_support
