/*
 * Runs a scripted UDP time server on a thread of its own and gives tests the pieces around it. The
 * constructor binds two sockets and starts the thread; each datagram is stamped, recorded under
 * the mutex, decoded and handed to the script, whose replies go back to the sender. A byte in a
 * pipe ends the thread before the descriptors are closed. A one-shot client query and a search for
 * an unused loopback port stand apart from the server and share no state with it.
 */
#include "testing/sntp_responder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include "standin/host_clock.h"
#include "testing/process.h"

namespace testing_support {

namespace {

// A UDP socket bound to a numeric address and port; -1 when that fails. *port gets the port bound.
int BoundSocket(const std::string& address, uint16_t* port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  // A colon never occurs in a dotted IPv4 address, so it alone selects IPv6.
  if (address.find(':') == std::string::npos) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(*port);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) != 1) return -1;
    length = sizeof *v4;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(*port);
    if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) != 1) return -1;
    length = sizeof *v6;
  }
  const int fd = socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // getsockname overwrites the address just bound, so a request for port 0 yields the port the
  // kernel chose. On failure *port keeps the caller's value.
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(storage.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                             : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  return fd;
}

}  // namespace

// Copying the request's transmit time into origin lets the client match the reply to its request;
// QuerySntp checks just that. Receive and transmit are equal, so the server appears to spend no
// time on the answer. Precision is a power of two in seconds: -20 is about one microsecond.
standin::SntpPacket GoodReply(const standin::SntpPacket& request, int64_t server_ns) {
  standin::SntpPacket reply;
  reply.leap = 0;
  reply.version = 4;
  reply.mode = standin::kSntpModeServer;
  reply.stratum = 2;
  reply.poll = request.poll;
  reply.precision = -20;
  reply.root_delay = 0x00000100;       // about 4 ms
  reply.root_dispersion = 0x00000100;  // about 4 ms
  reply.reference_id = 0x7F000001;
  reply.reference = standin::UnixNsToNtp(server_ns - 16 * standin::kNsPerSecond);
  reply.origin = request.transmit;
  reply.receive = standin::UnixNsToNtp(server_ns);
  reply.transmit = standin::UnixNsToNtp(server_ns);
  return reply;
}

std::vector<uint8_t> Wire(const standin::SntpPacket& packet) {
  uint8_t wire[standin::kSntpPacketSize];
  standin::EncodeSntpPacket(packet, wire);
  return std::vector<uint8_t>(wire, wire + sizeof wire);
}

SntpResponder::SntpResponder(ResponderScript script, const std::string& address, uint16_t port)
    : script_(std::move(script)), port_(port) {
  uint16_t other_port = 0;
  socket_ = BoundSocket(address, &port_);
  other_socket_ = BoundSocket(address, &other_port);
  // The thread starts only once both sockets and the pipe exist, as Serve uses them without
  // checking. On failure other_socket_ is left for the destructor to close.
  if (socket_ < 0 || other_socket_ < 0 || pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    return;
  }
  thread_ = std::thread([this] { Serve(); });
}

SntpResponder::~SntpResponder() {
  if (thread_.joinable()) {
    const char stop = 0;
    (void)!write(stop_pipe_[1], &stop, 1);
    // Joining before the closes keeps Serve from polling a descriptor number that has been closed
    // or reused.
    thread_.join();
  }
  for (int fd : {socket_, other_socket_, stop_pipe_[0], stop_pipe_[1]})
    if (fd >= 0) close(fd);
}

// Returns a copy, so the caller can walk it while the thread appends more.
std::vector<SntpResponder::Request> SntpResponder::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void SntpResponder::Serve() {
  for (;;) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Looked at before the socket, so a stop wins over datagrams still queued.
    if (fds[1].revents) return;
    uint8_t datagram[1024];
    sockaddr_storage client{};
    socklen_t length = sizeof client;
    const ssize_t size =
        recvfrom(socket_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&client), &length);
    // Taken before the lock and the decoding, so neither delays the stamp.
    const int64_t received = standin::HostRealtimeNs();
    if (size < 0) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const uint16_t client_port =
          ntohs(client.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&client)->sin_port
                                            : reinterpret_cast<sockaddr_in6*>(&client)->sin6_port);
      // Recorded before decoding and replying: malformed datagrams are listed too, and a client
      // holding an answer finds its request here.
      requests_.push_back({std::vector<uint8_t>(datagram, datagram + size), client_port, received});
    }
    standin::SntpPacket request;
    if (!standin::DecodeSntpPacket(datagram, static_cast<size_t>(size), &request)) continue;
    // The script runs on this thread with the mutex released. An empty result leaves the client
    // unanswered; several datagrams go out in order.
    for (const ResponderDatagram& reply : script_(request, received)) {
      sendto(reply.from_other_port ? other_socket_ : socket_, reply.bytes.data(), reply.bytes.size(), 0,
             reinterpret_cast<sockaddr*>(&client), length);
    }
  }
}

bool QuerySntp(uint16_t port, int timeout_ms, standin::SntpPacket* reply) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  server.sin_port = htons(port);
  bool answered = false;
  // Zero doubles as "not filled yet", so a failed getrandom is simply tried again.
  standin::NtpTimestamp nonce = 0;
  while (nonce == 0) (void)!getrandom(&nonce, sizeof nonce, 0);
  uint8_t wire[standin::kSntpPacketSize];
  standin::EncodeSntpRequest(nonce, wire);
  if (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0 &&
      send(fd, wire, sizeof wire, 0) == static_cast<ssize_t>(sizeof wire)) {
    const int64_t until = standin::HostMonotonicNs() + static_cast<int64_t>(timeout_ms) * 1000000;
    for (int64_t now = standin::HostMonotonicNs(); now < until && !answered;
         now = standin::HostMonotonicNs()) {
      pollfd waiting{fd, POLLIN, 0};
      // Division rounds down, so one is added: with 0.4 ms left this waits 1 ms instead of
      // spinning on a timeout of 0.
      if (poll(&waiting, 1, static_cast<int>((until - now) / 1000000) + 1) <= 0) continue;
      uint8_t datagram[1024];
      const ssize_t size = recv(fd, datagram, sizeof datagram, 0);
      if (size < 0) break;  // refused: nothing listens yet
      // A reply with another origin is ignored and the wait goes on, so *reply counts only when
      // the result is true.
      answered =
          standin::DecodeSntpPacket(datagram, static_cast<size_t>(size), reply) && reply->origin == nonce;
    }
  }
  close(fd);
  return answered;
}

uint16_t FreeUdpPort() {
  // Below the kernel's ephemeral range, from which every responder's port (bound to port 0) comes, so
  // that a responder of a test running beside this one is never given the port a moment after it was
  // found free here and sent what was meant for nobody.
  int low = 32768, high = 60999;
  const std::string range = ReadFile("/proc/sys/net/ipv4/ip_local_port_range");
  if (sscanf(range.c_str(), "%d %d", &low, &high) != 2 || low < 12000) low = 32768;
  // With low at 32768 the picks run from 22768 to 32767.
  const int first = low - 10000;
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint32_t pick = 0;
    if (getrandom(&pick, sizeof pick, 0) != static_cast<ssize_t>(sizeof pick)) break;
    uint16_t port = static_cast<uint16_t>(first + static_cast<int>(pick % 10000));
    const int fd = BoundSocket("127.0.0.1", &port);
    if (fd >= 0) {
      close(fd);
      return port;
    }
  }
  // Reached when 100 picks were all taken or getrandom failed: the kernel chooses, and 0 is
  // returned if even that bind fails.
  uint16_t port = 0;
  const int fd = BoundSocket("127.0.0.1", &port);
  if (fd >= 0) close(fd);
  return port;
}

}  // namespace testing_support
