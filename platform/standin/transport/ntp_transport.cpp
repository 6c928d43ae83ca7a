#include "standin/ntp_transport.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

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

NtpTimestamp RandomNonce() {
  NtpTimestamp nonce = 0;
  while (nonce == 0) {
    if (getrandom(&nonce, sizeof nonce, 0) != static_cast<ssize_t>(sizeof nonce)) {
      // No kernel randomness: the monotonic clock still makes the nonce unpredictable enough off-path
      // and says nothing about the wall clock.
      nonce = static_cast<NtpTimestamp>(HostMonotonicNs()) * 0x9E3779B97F4A7C15ull;
    }
  }
  return nonce;
}

void SleepUntilMonotonic(int64_t target_ns) {
  for (int64_t now = HostMonotonicNs(); now < target_ns; now = HostMonotonicNs()) {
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

enum class Outcome : uint8_t {
  kAnswered,  // *sample holds a checked sample
  kFailed,    // the server's answer failed the checks: *error says how
  kSilent,    // nothing acceptable before the deadline
  kRefused,   // ICMP errors for two requests: nothing listens there, or the address cannot be reached
  kNoSocket,  // the host has no socket of that family
};

Outcome AskServer(const ServerAddress& server, int64_t deadline_ns, SntpSample* sample, uint16_t* error) {
  const sockaddr* to = reinterpret_cast<const sockaddr*>(&server.address);
  // Connected: the kernel then reports a port that nothing listens on, and already drops most strays.
  UniqueFd socket_fd(socket(server.address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket_fd.get() < 0) return Outcome::kNoSocket;
  if (connect(socket_fd.get(), to, server.length) != 0) return Outcome::kRefused;

  NtpTimestamp nonces[kMaxRequests] = {};
  int64_t sent_at[kMaxRequests] = {};
  size_t sent = 0;
  int64_t next_send = HostMonotonicNs();
  int64_t interval = kFirstRetryNs;
  int refusals = 0;
  for (;;) {
    const int64_t now = HostMonotonicNs();
    if (now >= deadline_ns) return Outcome::kSilent;
    if (now >= next_send) {
      if (sent < kMaxRequests) {
        uint8_t wire[kSntpPacketSize];
        const NtpTimestamp nonce = RandomNonce();
        EncodeSntpRequest(nonce, wire);
        const int64_t t1 = HostMonotonicNs();
        if (send(socket_fd.get(), wire, sizeof wire, 0) == static_cast<ssize_t>(sizeof wire)) {
          nonces[sent] = nonce;
          sent_at[sent] = t1;
          ++sent;
        } else if (IsIcmpError(errno) && ++refusals == kRefusalsToGiveUp) {
          return Outcome::kRefused;
        }
      }
      next_send = now + interval;
      interval *= 2;
    }
    const int64_t wake = std::min(next_send, deadline_ns);
    pollfd waiting{socket_fd.get(), POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>((wake - now + kNsPerMs - 1) / kNsPerMs));
    if (ready <= 0) continue;

    uint8_t datagram[1024];
    sockaddr_storage from{};
    socklen_t from_length = sizeof from;
    const ssize_t size = recvfrom(socket_fd.get(), datagram, sizeof datagram, MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &from_length);
    const int64_t t4 = HostMonotonicNs();
    if (size < 0) {
      if (IsIcmpError(errno) && ++refusals == kRefusalsToGiveUp) return Outcome::kRefused;
      continue;
    }
    const bool from_server =
        from_length <= sizeof from && SameEndpoint(reinterpret_cast<sockaddr*>(&from), to);
    const SntpCheck check = CheckSntpReply(from_server, datagram, static_cast<size_t>(size), nonces, sent);
    if (check.verdict == SntpVerdict::kDrop) continue;
    if (check.verdict != SntpVerdict::kAccept) {
      *error = SntpVerdictError(check.verdict);
      return Outcome::kFailed;
    }
    const int64_t pivot = HostRealtimeNs();
    const int64_t t2 = NtpToUnixNs(check.packet.receive, pivot);
    const int64_t t3 = NtpToUnixNs(check.packet.transmit, pivot);
    *sample = ComputeSntpSample(sent_at[check.nonce_index], t2, t3, t4);
    if (!SntpRootDistanceOk(check.packet, sample->delay_ns)) {
      *error = kTransportBadAnswer;
      return Outcome::kFailed;
    }
    return Outcome::kAnswered;
  }
}

}  // namespace

NtpTransport::NtpTransport(const Settings& settings)
    : hosts_(settings.hosts), timeout_ms_(settings.timeout_ms), align_(settings.align) {}

uint16_t NtpTransport::RequestTimeOfDay(std::string_view computer, TimeOfDayInfo* reply) {
  return RequestTimeOfDay(computer, reply, 0);
}

uint16_t NtpTransport::RequestTimeOfDay(std::string_view computer, TimeOfDayInfo* reply,
                                        int64_t delivery_ns) {
  const int64_t deadline = HostMonotonicNs() + static_cast<int64_t>(timeout_ms_) * kNsPerMs;
  std::vector<ServerAddress> addresses;
  if (uint16_t error = ResolveComputer(computer, hosts_, deadline, &addresses)) return error;

  // A failing answer (unsynchronized, a kiss code, ...) ends that address's share of the budget, not the
  // request: the next address may answer well. The first one is reported when none does.
  bool reached_network = false;
  // The budget spent before an address could be asked (a lookup that answered at its very end) is no
  // answer within the budget, not a host without network software.
  bool out_of_time = false;
  uint16_t first_failure = 0;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const int64_t now = HostMonotonicNs();
    out_of_time = now >= deadline;
    if (out_of_time) break;
    // Each address left gets an equal share of what is left, so one silent address cannot use it all.
    const int64_t share = (deadline - now) / static_cast<int64_t>(addresses.size() - i);
    SntpSample sample{};
    uint16_t error = 0;
    const Outcome outcome = AskServer(addresses[i], now + share, &sample, &error);
    if (outcome == Outcome::kNoSocket) continue;
    reached_network = true;
    if (outcome == Outcome::kFailed && first_failure == 0) first_failure = error;
    if (outcome != Outcome::kAnswered) continue;

    // Server time = monotonic time + offset.
    int64_t server_ns;
    if (align_) {
      server_ns = NextWholeSecondNs(HostMonotonicNs() + sample.offset_ns + delivery_ns);
      const TimeOfDayFields fields = TimeOfDayAt(server_ns, TickInterval());
      SleepUntilMonotonic(server_ns - sample.offset_ns - delivery_ns);
      EncodeTimeOfDay(fields, reply);
    } else {
      server_ns = HostMonotonicNs() + sample.offset_ns;
      EncodeTimeOfDay(TimeOfDayAt(server_ns, TickInterval()), reply);
    }
    return 0;
  }
  if (first_failure != 0) return first_failure;
  return reached_network || out_of_time ? kTransportNoAnswer : kErrorNoNetwork;
}

}  // namespace standin
