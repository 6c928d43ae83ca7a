// A time server on loopback that answers as a test tells it to: exact replies, faulty ones, spoofed ones,
// or none at all.
#pragma once

#include <stdint.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standin/sntp.h"

namespace testing_support {

struct ResponderDatagram {
  std::vector<uint8_t> bytes;
  // Sent from a second socket on another port of the same address: a reply the client must not trust.
  bool from_other_port = false;
};

// Called for each request with the decoded request and the host time (ns since 1970) it arrived at;
// returns what to send back, in order (nothing: the server stays silent).
using ResponderScript =
    std::function<std::vector<ResponderDatagram>(const standin::SntpPacket& request, int64_t received_ns)>;

// A well-formed synchronized answer to `request`: stratum 2, leap 0, origin = the request's transmit, the
// server's receive and transmit time `server_ns`, small root delay and dispersion.
standin::SntpPacket GoodReply(const standin::SntpPacket& request, int64_t server_ns);
std::vector<uint8_t> Wire(const standin::SntpPacket& packet);

class SntpResponder {
 public:
  // Binds `address` (numeric, IPv4 or IPv6) on `port` (0: one of the kernel's choosing) and serves from a
  // thread of its own. ok() is false when the address cannot be bound.
  explicit SntpResponder(ResponderScript script, const std::string& address = "127.0.0.1", uint16_t port = 0);
  ~SntpResponder();
  SntpResponder(const SntpResponder&) = delete;
  SntpResponder& operator=(const SntpResponder&) = delete;

  bool ok() const { return socket_ >= 0; }
  uint16_t port() const { return port_; }
  // Every request received so far, as the wire carried it, with the client's port and the host time it was
  // received at (the `received_ns` its script was given).
  struct Request {
    std::vector<uint8_t> bytes;
    uint16_t client_port;
    int64_t received_ns;
  };
  std::vector<Request> requests() const;

 private:
  void Serve();

  ResponderScript script_;
  int socket_ = -1;
  int other_socket_ = -1;
  int stop_pipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

// One SNTP exchange with 127.0.0.1:port from a socket of our own; true with the decoded reply when one
// came within `timeout_ms`. The fixtures use it to see that a server is up.
bool QuerySntp(uint16_t port, int timeout_ms, standin::SntpPacket* reply);

// A UDP port on 127.0.0.1 that was free a moment ago, outside the range responders are given (inside it
// only when no port below that range could be had).
uint16_t FreeUdpPort();

}  // namespace testing_support
