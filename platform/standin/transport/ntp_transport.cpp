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

#include "standin/host_clock.h"
#include "standin/resolver.h"
#include "standin/sntp.h"
#include "standin/unique_fd.h"

namespace standin {

namespace {

constexpr int64_t kNsPerMs = 1000000;
// First retry after half a second, then doubling: a reply lost on a LAN is retried soon, a slow server is
// not flooded.
constexpr int64_t kFirstRetryNs = 500 * kNsPerMs;
constexpr size_t kMaxRequests = 8;
// ICMP errors (port, host or network unreachable) after which an address is given up. One alone, which
// anyone on the path can forge or a server still starting can cause, only brings the next request at its
// interval.
constexpr int kRefusalsToGiveUp = 2;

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

enum class Outcome : uint8_t {
  kAnswered,  // *sample holds a checked sample
  kFailed,    // the server's answer failed the checks: *error says how
  kSilent,    // nothing acceptable before the deadline
  kLate,      // a datagram read only after the deadline (the process was held up): not trusted
  kRefused,   // ICMP errors for two requests: nothing listens there, or the address cannot be reached
  kNoSocket,  // the host would not make a socket for the address: *error says why
};

// The requests sent to one address: their nonces and when each left, on the monotonic clock.
struct Requests {
  NtpTimestamp nonces[kMaxRequests] = {};
  int64_t sent_at[kMaxRequests] = {};
  size_t sent = 0;
  int64_t next_send = 0;
  int64_t interval = kFirstRetryNs;
  int refusals = 0;
};

// A datagram as it was read, with its arrival on the monotonic clock.
struct Datagram {
  uint8_t bytes[1024];
  size_t size = 0;
  bool from_server = false;
  int64_t arrived_ns = 0;
};

// Stamps each datagram with its arrival and connects to `server`. Connected: the kernel then reports a port
// that nothing listens on, and already drops most strays. False when the address cannot be reached.
bool PrepareSocket(int socket_fd, const ServerAddress& server) {
  // Without the stamp a datagram's arrival is taken when it is read, which a held-up process makes late.
  const int on = 1;
  setsockopt(socket_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  return connect(socket_fd, reinterpret_cast<const sockaddr*>(&server.address), server.length) == 0;
}

// Sends the next request when it is due, and schedules the one after. False when ICMP errors say nothing
// listens there.
bool SendWhenDue(int socket_fd, int64_t now, MonotonicClock monotonic_ns, Requests* requests) {
  if (now < requests->next_send) return true;
  if (requests->sent < kMaxRequests) {
    uint8_t wire[kSntpPacketSize];
    const NtpTimestamp nonce = RandomNonce(monotonic_ns);
    EncodeSntpRequest(nonce, wire);
    const int64_t t1 = monotonic_ns();
    if (send(socket_fd, wire, sizeof wire, 0) == static_cast<ssize_t>(sizeof wire)) {
      requests->nonces[requests->sent] = nonce;
      requests->sent_at[requests->sent] = t1;
      ++requests->sent;
    } else if (IsIcmpError(errno) && ++requests->refusals == kRefusalsToGiveUp) {
      return false;
    }
  }
  requests->next_send = now + requests->interval;
  requests->interval *= 2;
  return true;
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

// What an accepted answer gives: the sample from the four timestamps, if its root distance allows it.
Outcome TakeSample(const SntpCheck& check, const Requests& requests, int64_t arrived_ns, SntpSample* sample,
                   uint16_t* error) {
  const int64_t pivot = HostRealtimeNs();
  const int64_t t1 = requests.sent_at[check.nonce_index];
  const int64_t t2 = NtpToUnixNs(check.packet.receive, pivot);
  const int64_t t3 = NtpToUnixNs(check.packet.transmit, pivot);
  // An answer cannot arrive before its request left, whatever a stepped real clock says.
  *sample = ComputeSntpSample(t1, t2, t3, std::max(arrived_ns, t1));
  if (!SntpRootDistanceOk(check.packet, sample->delay_ns)) {
    *error = kTransportBadAnswer;
    return Outcome::kFailed;
  }
  return Outcome::kAnswered;
}

// One address's exchange: requests at growing intervals until an answer passes the checks, an answer
// fails them, ICMP errors say nothing listens, or the deadline passes.
Outcome AskServer(const ServerAddress& server, int64_t deadline_ns, MonotonicClock monotonic_ns,
                  SntpSample* sample, uint16_t* error) {
  UniqueFd socket_fd(socket(server.address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket_fd.get() < 0) {
    *error = SocketError(errno);
    return Outcome::kNoSocket;
  }
  if (!PrepareSocket(socket_fd.get(), server)) return Outcome::kRefused;
  const sockaddr* to = reinterpret_cast<const sockaddr*>(&server.address);
  Requests requests;
  requests.next_send = monotonic_ns();
  for (;;) {
    const int64_t now = monotonic_ns();
    if (now >= deadline_ns) return Outcome::kSilent;
    if (!SendWhenDue(socket_fd.get(), now, monotonic_ns, &requests)) return Outcome::kRefused;
    const int64_t wake = std::min(requests.next_send, deadline_ns);
    pollfd waiting{socket_fd.get(), POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>((wake - now + kNsPerMs - 1) / kNsPerMs)) <= 0) continue;

    Datagram datagram;
    bool icmp_error = false;
    if (!ReadDatagram(socket_fd.get(), to, monotonic_ns, &datagram, &icmp_error)) {
      if (icmp_error && ++requests.refusals == kRefusalsToGiveUp) return Outcome::kRefused;
      continue;
    }
    // Whatever it says, a datagram read past the deadline comes from a wait the budget did not allow.
    if (monotonic_ns() >= deadline_ns) return Outcome::kLate;
    const SntpCheck check =
        CheckSntpReply(datagram.from_server, datagram.bytes, datagram.size, requests.nonces, requests.sent);
    if (check.verdict == SntpVerdict::kDrop) continue;
    if (check.verdict != SntpVerdict::kAccept) {
      *error = SntpVerdictError(check.verdict);
      return Outcome::kFailed;
    }
    return TakeSample(check, requests, datagram.arrived_ns, sample, error);
  }
}

// Hands the server's time back: at once, or at the server's next whole second less `delivery_ns`. Server
// time = monotonic time + offset.
// How late a wake-up at the server's whole second may be and still hand back that second; a process held
// up longer aims at the next one. Five hundredths: wide enough for a busy host's scheduling.
constexpr int64_t kAlignedLateNs = 50 * kNsPerMs;
constexpr int kAlignTries = 3;

void HandBack(const SntpSample& sample, bool align, int64_t delivery_ns, MonotonicClock monotonic_ns,
              TimeOfDayInfo* reply) {
  for (int i = 0; align && i < kAlignTries; ++i) {
    const int64_t server_ns = NextWholeSecondNs(monotonic_ns() + sample.offset_ns + delivery_ns);
    const TimeOfDayFields fields = TimeOfDayAt(server_ns, TickInterval());
    const int64_t due_ns = server_ns - sample.offset_ns - delivery_ns;
    SleepUntilMonotonic(due_ns, monotonic_ns);
    if (monotonic_ns() - due_ns <= kAlignedLateNs) {
      EncodeTimeOfDay(fields, reply);
      return;
    }
  }
  // Unaligned, or held up at every whole second it aimed at: the server's time as it is now.
  EncodeTimeOfDay(TimeOfDayAt(monotonic_ns() + sample.offset_ns, TickInterval()), reply);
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

  // A failing answer (unsynchronized, a kiss code, ...) ends that address's share of the budget, not the
  // request: the next address may answer well. The first one is reported when none does.
  bool reached_network = false;
  // The budget spent before an address could be asked (a lookup that answered at its very end) is no
  // answer within the budget, not a host without sockets.
  bool out_of_time = false;
  uint16_t first_failure = 0;
  uint16_t first_socket_error = 0;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const int64_t now = monotonic_ns_();
    out_of_time = now >= deadline;
    if (out_of_time) break;
    // Each address left gets an equal share of what is left, so one silent address cannot use it all.
    const int64_t share = (deadline - now) / static_cast<int64_t>(addresses.size() - i);
    SntpSample sample{};
    uint16_t error = 0;
    const Outcome outcome = AskServer(addresses[i], now + share, monotonic_ns_, &sample, &error);
    if (outcome == Outcome::kNoSocket) {
      if (first_socket_error == 0) first_socket_error = error;
      continue;
    }
    reached_network = true;
    if (outcome == Outcome::kFailed && first_failure == 0) first_failure = error;
    if (outcome != Outcome::kAnswered) continue;
    HandBack(sample, align_, delivery_ns, monotonic_ns_, reply);
    return 0;
  }
  if (first_failure != 0) return first_failure;
  if (reached_network || out_of_time || first_socket_error == 0) return kTransportNoAnswer;
  return first_socket_error;
}

}  // namespace standin
