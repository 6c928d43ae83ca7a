// The host end of the test packet driver's line: Ethernet frames over a byte stream, each framed as SLIP
// frames are (END and ESC, RFC 1055), handed to libslirp, and libslirp's frames sent back the same way.
// It listens on a TCP port (DOSBox's null-modem COM1 connects to it, as does the test), takes one
// connection, and ends when that connection closes or on SIGTERM. With --ip the line carries IPv4 packets
// with no link header, as a SLIP line does: the peer wraps them in frames from a hardware address of its
// own and answers libslirp's ARP requests with it.
//
// libslirp carries a guest's traffic wherever the guest sends it: run this only in a network namespace
// that has nothing but loopback.
#include <arpa/inet.h>
#include <errno.h>
#include <libslirp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "protocol/arp.h"
#include "protocol/big_endian.h"
#include "protocol/ethernet.h"
#include "protocol/route.h"
#include "protocol/slip.h"
#include "standin/host_clock.h"

namespace {

volatile sig_atomic_t stop_requested = 0;

void OnStop(int) {
  stop_requested = 1;
}

struct Timer {
  SlirpTimerCb callback;
  void* callback_opaque;
  int64_t expire_ms;  // -1: not armed
};

struct Peer {
  Slirp* slirp = nullptr;
  int connection = -1;
  bool log = false;
  bool ip_only = false;                // --ip: the line's frames are IPv4 packets
  protocol::Ipv4Address guest_ip = 0;  // --ip: the last source address the guest sent from
  int64_t started_ns = standin::HostMonotonicNs();
  std::vector<Timer*> timers;
  std::vector<pollfd> fds;  // slirp's sockets, filled for each poll

  void Log(const char* direction, const uint8_t* frame, size_t size, bool ethernet = true) const {
    if (!log) return;
    fprintf(stderr, "slirp_peer: %8.3f ms %s %4zu bytes",
            static_cast<double>(standin::HostMonotonicNs() - started_ns) / 1e6, direction, size);
    if (!ethernet) {
      fprintf(stderr, ", IPv4\n");
      return;
    }
    if (size >= protocol::kEthernetHeaderSize) {
      fprintf(stderr, ", to %02X:%02X:%02X:%02X:%02X:%02X from %02X:%02X:%02X:%02X:%02X:%02X, type %04X",
              frame[0], frame[1], frame[2], frame[3], frame[4], frame[5], frame[6], frame[7], frame[8],
              frame[9], frame[10], frame[11], frame[12] << 8 | frame[13]);
    }
    fputc('\n', stderr);
  }

  // The whole of `size` bytes to the connection, or the connection is given up.
  void Write(const uint8_t* data, size_t size) {
    while (size > 0 && connection >= 0) {
      const ssize_t n = write(connection, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(connection);
        connection = -1;
        return;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
  }
};

// The guest's hardware address in --ip mode, made up (locally administered).
constexpr protocol::MacAddress kGuestMac = {{0x02, 0x00, 0x51, 0x50, 0x4B, 0x53}};
// libslirp's own hardware address (its host's and its DNS server's, 52:55 and the address).
constexpr protocol::MacAddress kSlirpMac = {{0x52, 0x55, 0x0A, 0x00, 0x02, 0x02}};

void SendToGuest(Peer* peer, const uint8_t* data, size_t size) {
  uint8_t encoded[2 * protocol::kEthernetMaxFrame + 2];
  const size_t encoded_size = protocol::SlipEncode(data, size, encoded, sizeof encoded);
  peer->Write(encoded, encoded_size);
}

ssize_t SendPacket(const void* buf, size_t len, void* opaque) {
  Peer* peer = static_cast<Peer*>(opaque);
  const uint8_t* frame = static_cast<const uint8_t*>(buf);
  if (len > protocol::kEthernetMaxFrame) return static_cast<ssize_t>(len);  // no driver takes it: dropped
  peer->Log("to guest  ", frame, len);
  if (!peer->ip_only) {
    SendToGuest(peer, frame, len);
    return static_cast<ssize_t>(len);
  }
  protocol::EthernetFrame ethernet;
  if (protocol::ParseEthernetFrame(frame, len, &ethernet) != protocol::EthernetVerdict::kAccept)
    return static_cast<ssize_t>(len);
  if (ethernet.type == protocol::kEtherTypeIpv4) {
    SendToGuest(peer, ethernet.payload, ethernet.payload_size);
  } else if (ethernet.type == protocol::kEtherTypeArp) {
    // Who has the guest's address? The guest, at the peer's made-up hardware address.
    protocol::ArpPacket request;
    if (protocol::ParseArpPacket(ethernet.payload, ethernet.payload_size, &request) ==
            protocol::ArpVerdict::kAccept &&
        request.operation == protocol::kArpRequest && request.target_ip != 0) {
      uint8_t reply[protocol::kArpFrameSize];
      const size_t size =
          protocol::BuildArpReply(request, {kGuestMac, request.target_ip}, reply, sizeof reply);
      peer->Log("ARP reply ", reply, size);
      slirp_input(peer->slirp, reply, static_cast<int>(size));
    }
  }
  return static_cast<ssize_t>(len);
}

// An IPv4 packet from the guest, in a frame from the guest's made-up hardware address to libslirp's. The
// first from each source address is preceded by an ARP request from it, from which libslirp learns where
// to send its answers.
void FromGuestIp(Peer* peer, const uint8_t* packet, size_t size) {
  if (size < protocol::kIpv4HeaderSize || size > protocol::kEthernetMaxPayload) return;
  const protocol::Ipv4Address source = protocol::GetBe32(packet + 12);
  if (source != peer->guest_ip && protocol::IsUnicastAddress(source)) {
    peer->guest_ip = source;
    uint8_t request[protocol::kArpFrameSize];
    const size_t request_size = protocol::BuildArpRequest(
        {kGuestMac, source}, protocol::MakeIpv4(10, 0, 2, 2), request, sizeof request);
    slirp_input(peer->slirp, request, static_cast<int>(request_size));
  }
  uint8_t frame[protocol::kEthernetMaxFrame];
  protocol::PutEthernetHeader(kSlirpMac, kGuestMac, protocol::kEtherTypeIpv4, frame, sizeof frame);
  memcpy(frame + protocol::kEthernetHeaderSize, packet, size);
  slirp_input(peer->slirp, frame, static_cast<int>(protocol::kEthernetHeaderSize + size));
}

void GuestError(const char* message, void*) {
  fprintf(stderr, "slirp_peer: libslirp: guest error: %s\n", message);
}

int64_t ClockNs(void*) {
  return standin::HostMonotonicNs();
}

void* TimerNew(SlirpTimerCb callback, void* callback_opaque, void* opaque) {
  Timer* timer = new Timer{callback, callback_opaque, -1};
  static_cast<Peer*>(opaque)->timers.push_back(timer);
  return timer;
}

void TimerFree(void* timer, void* opaque) {
  std::vector<Timer*>& timers = static_cast<Peer*>(opaque)->timers;
  for (size_t i = 0; i < timers.size(); ++i) {
    if (timers[i] == timer) {
      timers.erase(timers.begin() + static_cast<long>(i));
      break;
    }
  }
  delete static_cast<Timer*>(timer);
}

void TimerMod(void* timer, int64_t expire_ms, void*) {
  static_cast<Timer*>(timer)->expire_ms = expire_ms;
}

void NoFd(int, void*) {}
void Notify(void*) {}

int AddPoll(int fd, int events, void* opaque) {
  short wanted = 0;
  if (events & SLIRP_POLL_IN) wanted |= POLLIN;
  if (events & SLIRP_POLL_OUT) wanted |= POLLOUT;
  if (events & SLIRP_POLL_PRI) wanted |= POLLPRI;
  std::vector<pollfd>& fds = static_cast<Peer*>(opaque)->fds;
  fds.push_back({fd, wanted, 0});
  return static_cast<int>(fds.size() - 1);
}

int GetRevents(int index, void* opaque) {
  const std::vector<pollfd>& fds = static_cast<Peer*>(opaque)->fds;
  if (index < 0 || static_cast<size_t>(index) >= fds.size()) return 0;
  const short got = fds[static_cast<size_t>(index)].revents;
  int events = 0;
  if (got & POLLIN) events |= SLIRP_POLL_IN;
  if (got & POLLOUT) events |= SLIRP_POLL_OUT;
  if (got & POLLPRI) events |= SLIRP_POLL_PRI;
  if (got & POLLERR) events |= SLIRP_POLL_ERR;
  if (got & POLLHUP) events |= SLIRP_POLL_HUP;
  return events;
}

in_addr Address(const char* dotted) {
  in_addr address;
  inet_pton(AF_INET, dotted, &address);
  return address;
}

int Usage() {
  fprintf(stderr,
          "usage: slirp_peer [--port N] [--log] [--no-dhcp] [--ip]\n"
          "Listens on 127.0.0.1:N (N = 0: a free port), prints \"listening on PORT\", takes one connection\n"
          "and carries SLIP-framed Ethernet frames between it and libslirp: network 10.0.2.0/24, the host's\n"
          "loopback as 10.0.2.2, DNS forwarded at 10.0.2.3, DHCP from 10.0.2.15. Run it only in a network\n"
          "namespace with nothing but loopback. --log: each frame on standard error; --no-dhcp: a network\n"
          "whose DHCP server never answers; --ip: the line carries IPv4 packets, as SLIP does.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  bool dhcp = true;
  Peer peer;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      char* end = nullptr;
      port = strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return Usage();
    } else if (strcmp(argv[i], "--log") == 0) {
      peer.log = true;
    } else if (strcmp(argv[i], "--no-dhcp") == 0) {
      dhcp = false;
    } else if (strcmp(argv[i], "--ip") == 0) {
      peer.ip_only = true;
    } else {
      return Usage();
    }
  }

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  local.sin_addr = Address("127.0.0.1");
  socklen_t length = sizeof local;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    fprintf(stderr, "slirp_peer: cannot listen on 127.0.0.1:%ld: %s\n", port, strerror(errno));
    return 1;
  }
  printf("listening on %u\n", ntohs(local.sin_port));
  fflush(stdout);

  struct sigaction action {};
  action.sa_handler = OnStop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  while (peer.connection < 0 && !stop_requested) {
    peer.connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer.connection < 0 && errno != EINTR) {
      fprintf(stderr, "slirp_peer: accept: %s\n", strerror(errno));
      return 1;
    }
  }
  close(listener);
  if (stop_requested) return 0;
  setsockopt(peer.connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);

  SlirpConfig config{};
  config.version = 4;
  config.in_enabled = true;
  config.vnetwork = Address("10.0.2.0");
  config.vnetmask = Address("255.255.255.0");
  config.vhost = Address("10.0.2.2");
  config.vdhcp_start = Address("10.0.2.15");
  config.vnameserver = Address("10.0.2.3");
  config.if_mtu = protocol::kEthernetMaxPayload;
  config.if_mru = protocol::kEthernetMaxPayload;
  config.disable_dhcp = !dhcp;
  SlirpCb callbacks{};
  callbacks.send_packet = SendPacket;
  callbacks.guest_error = GuestError;
  callbacks.clock_get_ns = ClockNs;
  callbacks.timer_new = TimerNew;
  callbacks.timer_free = TimerFree;
  callbacks.timer_mod = TimerMod;
  callbacks.register_poll_fd = NoFd;
  callbacks.unregister_poll_fd = NoFd;
  callbacks.notify = Notify;
  peer.slirp = slirp_new(&config, &callbacks, &peer);
  if (peer.slirp == nullptr) {
    fprintf(stderr, "slirp_peer: libslirp refused the configuration\n");
    return 1;
  }

  uint8_t frame[protocol::kEthernetMaxFrame];
  protocol::SlipDecoder decoder(frame, sizeof frame);
  while (peer.connection >= 0 && !stop_requested) {
    uint32_t timeout_ms = 1000;
    peer.fds.clear();
    peer.fds.push_back({peer.connection, POLLIN, 0});
    slirp_pollfds_fill(peer.slirp, &timeout_ms, AddPoll, &peer);
    const int64_t now_ms = standin::HostMonotonicNs() / 1000000;
    for (const Timer* timer : peer.timers) {
      if (timer->expire_ms < 0) continue;
      const int64_t left = timer->expire_ms > now_ms ? timer->expire_ms - now_ms : 0;
      if (left < timeout_ms) timeout_ms = static_cast<uint32_t>(left);
    }
    const int ready = poll(peer.fds.data(), peer.fds.size(), static_cast<int>(timeout_ms));
    if (ready < 0 && errno != EINTR) break;
    slirp_pollfds_poll(peer.slirp, ready < 0, GetRevents, &peer);

    const int64_t then_ms = standin::HostMonotonicNs() / 1000000;
    // A copy: a callback may arm, free or make timers.
    const std::vector<Timer*> timers = peer.timers;
    for (Timer* timer : timers) {
      if (timer->expire_ms < 0 || timer->expire_ms > then_ms) continue;
      timer->expire_ms = -1;
      timer->callback(timer->callback_opaque);
    }

    if (peer.connection < 0 || !(peer.fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    uint8_t bytes[4096];
    const ssize_t n = read(peer.connection, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const protocol::SlipDecoder::Event event = decoder.Push(bytes[i]);
      if (event == protocol::SlipDecoder::Event::kDropped) {
        if (peer.log)
          fprintf(stderr, "slirp_peer: a frame from the guest dropped (too long or a bad escape)\n");
        continue;
      }
      if (event != protocol::SlipDecoder::Event::kFrame) continue;
      peer.Log("from guest", decoder.data(), decoder.size(), !peer.ip_only);
      if (peer.ip_only)
        FromGuestIp(&peer, decoder.data(), decoder.size());
      else if (decoder.size() >= protocol::kEthernetHeaderSize)
        slirp_input(peer.slirp, decoder.data(), static_cast<int>(decoder.size()));
    }
  }
  if (peer.connection >= 0) close(peer.connection);
  slirp_cleanup(peer.slirp);
  for (Timer* timer : peer.timers) delete timer;
  return 0;
}
