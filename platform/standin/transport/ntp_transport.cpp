#include "standin/ntp_transport.h"

#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "protocol/sntp_exchange.h"
#include "protocol/time_of_day.h"
#include "standin/host_clock.h"
#include "standin/resolver.h"
#include "standin/sntp.h"
#include "standin/unique_fd.h"

namespace standin {

namespace {

using protocol::SntpExchange;

constexpr int64_t kNsPerMs = 1000000;
// How long before the server's whole second the aligned hand-back stops sleeping and reads the clock
// until the moment comes: a busy host wakes a sleeper some milliseconds late, and the clock would be set
// late by as much.
constexpr int64_t kAlignWakeEarlyNs = 2 * kNsPerMs;

NtpTimestamp RandomNonce(MonotonicClock monotonic_ns) {
  NtpTimestamp nonce = 0;
  while (nonce == 0) {
    if (getrandom(&nonce, sizeof nonce, 0) != static_cast<ssize_t>(sizeof nonce)) {
      // No kernel randomness: the monotonic clock still makes the nonce unpredictable enough off-path
      // and says nothing about the wall clock.
      nonce = static_cast<NtpTimestamp>(monotonic_ns()) * 0x9E3779B97F4A7C15ull;
    }
  }
  return nonce;
}

void SleepUntilMonotonic(int64_t target_ns, MonotonicClock monotonic_ns) {
  for (int64_t now = monotonic_ns(); now < target_ns; now = monotonic_ns()) {
    const int64_t left = target_ns - now;
    timespec wait{static_cast<time_t>(left / kNsPerSecond), static_cast<long>(left % kNsPerSecond)};
    nanosleep(&wait, nullptr);
  }
}

// Asleep until shortly before `target_ns`, then reading the clock until it comes.
void WaitOutMonotonic(int64_t target_ns, MonotonicClock monotonic_ns) {
  SleepUntilMonotonic(target_ns - kAlignWakeEarlyNs, monotonic_ns);
  while (monotonic_ns() < target_ns) {
  }
}

// The host's clock tick in ten-thousandths of a second.
uint16_t TickInterval() {
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0 || ticks > 10000) return 1;
  return static_cast<uint16_t>(10000 / ticks);
}

// What a connected UDP socket reports when an ICMP error came back for what it sent.
bool IsIcmpError(int error) {
  return error == ECONNREFUSED || error == ENETUNREACH || error == EHOSTUNREACH;
}

// The error number of a socket the host would not make. Only a host without the address's family says
// nothing about the workstation as a whole.
uint16_t SocketError(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
      return kTransportOutOfDescriptors;
    case ENOMEM:
    case ENOBUFS:
      return kTransportOutOfMemory;
    case EACCES:
    case EPERM:
      return kErrorAccessDenied;
    default:
      return kTransportFamilyUnavailable;
  }
}

// A datagram as it was read, with its arrival on the monotonic clock.
struct Datagram {
  uint8_t bytes[1024];
  size_t size = 0;
  bool from_server = false;
  int64_t arrived_ns = 0;
};

// A socket for `server` that stamps each datagram with its arrival, connected: the kernel then reports a
// port that nothing listens on, and already drops most strays. The exchange hears when there is none.
UniqueFd OpenSocket(const ServerAddress& server, SntpExchange* exchange) {
  UniqueFd socket_fd(socket(server.address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket_fd.get() < 0) {
    exchange->NoSocket(SocketError(errno));
    return socket_fd;
  }
  // Without the stamp a datagram's arrival is taken when it is read, which a held-up process makes late.
  const int on = 1;
  setsockopt(socket_fd.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  if (connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&server.address), server.length) != 0)
    exchange->Unreachable();
  return socket_fd;
}

void SendRequest(int socket_fd, MonotonicClock monotonic_ns, SntpExchange* exchange) {
  uint8_t wire[kSntpPacketSize];
  exchange->Request(RandomNonce(monotonic_ns), wire);
  const int64_t t1 = monotonic_ns();
  if (send(socket_fd, wire, sizeof wire, 0) == static_cast<ssize_t>(sizeof wire)) {
    exchange->Sent(t1);
  } else {
    exchange->NotSent(IsIcmpError(errno));
  }
}

// The kernel's stamp of the datagram in `message`, a real time, as a time on the monotonic clock: its age
// at `read_ns` taken from the real clock's reading at the same moment. Zero age when there is no stamp.
int64_t ArrivalOnMonotonicClock(const msghdr& message, int64_t read_ns) {
  for (const cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr;
       c = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(c))) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS ||
        c->cmsg_len < CMSG_LEN(sizeof(timespec)))
      continue;
    timespec stamp;
    memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
    const int64_t age =
        HostRealtimeNs() - (static_cast<int64_t>(stamp.tv_sec) * kNsPerSecond + stamp.tv_nsec);
    // A real clock stepped back since the arrival gives a negative age: the read is then the best bound.
    return read_ns - std::max<int64_t>(age, 0);
  }
  return read_ns;
}

// Reads one datagram. False when nothing could be read; *icmp_error then says whether an ICMP error was
// the cause.
bool ReadDatagram(int socket_fd, const sockaddr* server, MonotonicClock monotonic_ns, Datagram* datagram,
                  bool* icmp_error) {
  sockaddr_storage from{};
  iovec data{datagram->bytes, sizeof datagram->bytes};
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(timespec)) * 2];
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t size = recvmsg(socket_fd, &message, MSG_DONTWAIT);
  const int64_t read_ns = monotonic_ns();
  if (size < 0) {
    *icmp_error = IsIcmpError(errno);
    return false;
  }
  datagram->size = static_cast<size_t>(size);
  datagram->from_server =
      message.msg_namelen <= sizeof from && SameEndpoint(reinterpret_cast<sockaddr*>(&from), server);
  datagram->arrived_ns = ArrivalOnMonotonicClock(message, read_ns);
  return true;
}

// Waits for a datagram until the exchange's next moment, and tells it what came.
void Receive(int socket_fd, const sockaddr* server, int64_t now, MonotonicClock monotonic_ns,
             SntpExchange* exchange) {
  pollfd waiting{socket_fd, POLLIN, 0};
  if (poll(&waiting, 1, static_cast<int>((exchange->wake_ns() - now + kNsPerMs - 1) / kNsPerMs)) <= 0) return;
  Datagram datagram;
  bool icmp_error = false;
  if (!ReadDatagram(socket_fd, server, monotonic_ns, &datagram, &icmp_error)) {
    if (icmp_error) exchange->Refused();
    return;
  }
  exchange->Arrived(datagram.from_server, datagram.bytes, datagram.size, datagram.arrived_ns, monotonic_ns());
}

}  // namespace

NtpTransport::NtpTransport(const Settings& settings, MonotonicClock monotonic_ns)
    : hosts_(settings.hosts),
      timeout_ms_(settings.timeout_ms),
      align_(settings.align),
      monotonic_ns_(monotonic_ns) {}

uint16_t NtpTransport::RequestTimeOfDay(std::string_view computer, TimeOfDayInfo* reply) {
  return RequestTimeOfDay(computer, reply, 0);
}

uint16_t NtpTransport::RequestTimeOfDay(std::string_view computer, TimeOfDayInfo* reply,
                                        int64_t delivery_ns) {
  const int64_t deadline = monotonic_ns_() + static_cast<int64_t>(timeout_ms_) * kNsPerMs;
  std::vector<ServerAddress> addresses;
  if (uint16_t error = ResolveComputer(computer, hosts_, deadline, &addresses)) return error;

  SntpExchange exchange(deadline, static_cast<uint8_t>(std::min<size_t>(addresses.size(), UINT8_MAX)),
                        HostRealtimeNs());
  UniqueFd socket_fd;
  for (;;) {
    const int64_t now = monotonic_ns_();
    switch (exchange.Next(now)) {
      case SntpExchange::Step::kAsk:
        socket_fd = OpenSocket(addresses[exchange.address()], &exchange);
        break;
      case SntpExchange::Step::kSend:
        SendRequest(socket_fd.get(), monotonic_ns_, &exchange);
        break;
      case SntpExchange::Step::kWait:
        Receive(socket_fd.get(), reinterpret_cast<const sockaddr*>(&addresses[exchange.address()].address),
                now, monotonic_ns_, &exchange);
        break;
      case SntpExchange::Step::kDone: {
        if (exchange.error() != 0) return exchange.error();
        const MonotonicClock clock = monotonic_ns_;
        // A date no workstation's clock takes fails at once, not after the wait for the whole second (the
        // second handed back is checked again). This first local time read also loads the host's zone from
        // its file, so that nothing between that second and the clock's setting waits on the disk (and the
        // scheduler after it).
        if (!protocol::ClockTakes(TimeOfDayAt(clock() + exchange.offset_ns(), 0))) return kTransportBadAnswer;
        const int64_t server_ns =
            protocol::SntpHandBackNs(exchange, align_, delivery_ns, clock,
                                     [clock](int64_t due_ns) { WaitOutMonotonic(due_ns, clock); });
        return protocol::EncodeClockTimeOfDay(TimeOfDayAt(server_ns, TickInterval()), reply);
      }
    }
  }
}

}  // namespace standin
