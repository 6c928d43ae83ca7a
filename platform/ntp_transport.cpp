/*
 * Asks an NTP server for the time over UDP and turns its answer into a DOS-style time-of-day
 * reply. A request first resolves the computer name to a list of addresses, then asks them one
 * after another until one answers or fails the checks, all under a single deadline on the
 * monotonic clock. Each exchange yields an offset from monotonic time to server time, and the
 * reply is built from that offset, so stepping the host's wall clock during a request does not
 * shift the measured interval. Nothing here sets a clock.
 */
#include "platform/ntp_transport.h"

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

#include "platform/sntp.h"
#include "platform/workstation_clock.h"

namespace standin {

namespace {

constexpr int64_t kNsPerMs = 1000000;
// First retry after half a second, then doubling: a reply lost on a LAN is retried soon, a slow server is
// not flooded.
constexpr int64_t kFirstRetryNs = 500 * kNsPerMs;
constexpr size_t kMaxRequests = 8;
constexpr char kNtpService[] = "123";

// Owns one descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same descriptor twice; a negative value from a failed socket call is accepted
// and never closed.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only, so the comparison does not depend on the locale and other bytes
    // must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Appends in the resolver's order and leaves the list for the caller to free. Families other than
// IPv4 and IPv6 are skipped, because SameEndpoint could never match a reply from them.
void AppendAddresses(const addrinfo* list, std::vector<ServerAddress>* addresses) {
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    // Keeps the copy below within the storage of the address.
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ServerAddress server{};
    memcpy(&server.address, ai->ai_addr, ai->ai_addrlen);
    server.length = ai->ai_addrlen;
    addresses->push_back(server);
  }
}

// An address in numeric form only: never asks the resolver.
bool ResolveNumeric(const std::string& address, const char* service, std::vector<ServerAddress>* addresses) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps the resolver from listing the same address once for each type.
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (getaddrinfo(address.c_str(), service, &hints, &list) != 0) return false;
  AppendAddresses(list, addresses);
  freeaddrinfo(list);
  // Tests the whole vector, so the result speaks for this address alone only when the vector came
  // in empty.
  return !addresses->empty();
}

// The host's resolver, given up at the deadline. The request lives on the heap because a lookup that
// cannot be cancelled still writes into it; it is then left to the resolver's thread.
bool ResolveName(const std::string& name, int64_t deadline_ns, std::vector<ServerAddress>* addresses) {
  struct Lookup {
    std::string name;
    addrinfo hints{};
    gaicb request{};
  };
  auto* lookup = new Lookup;
  // The request keeps pointers into this copy and into the hints, so both must live as long as the
  // request does.
  lookup->name = name;
  lookup->hints.ai_family = AF_UNSPEC;
  lookup->hints.ai_socktype = SOCK_DGRAM;
  lookup->hints.ai_flags = AI_NUMERICSERV;
  lookup->request.ar_name = lookup->name.c_str();
  lookup->request.ar_service = kNtpService;
  lookup->request.ar_request = &lookup->hints;
  gaicb* requests[1] = {&lookup->request};
  // A nonzero result means the request was never queued, so nothing else refers to it and it can
  // be deleted here.
  if (getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0) {
    delete lookup;
    return false;
  }
  for (;;) {
    int status = gai_error(&lookup->request);
    if (status == 0) {
      AppendAddresses(lookup->request.ar_result, addresses);
      freeaddrinfo(lookup->request.ar_result);
      delete lookup;
      return !addresses->empty();
    }
    if (status != EAI_INPROGRESS) {
      delete lookup;
      return false;
    }
    const int64_t left = deadline_ns - HostMonotonicNs();
    if (left <= 0) {
      // Once cancelled, the request is no longer touched by the resolver and can be freed at once.
      if (gai_cancel(&lookup->request) == EAI_CANCELED) {
        delete lookup;
      } else if (gai_error(&lookup->request) != EAI_INPROGRESS) {
        // The lookup finished between the status check and the cancel. Its result came too late to
        // use but still has to be released.
        if (lookup->request.ar_result != nullptr) freeaddrinfo(lookup->request.ar_result);
        delete lookup;
      }
      return false;
    }
    timespec wait{static_cast<time_t>(left / kNsPerSecond), static_cast<long>(left % kNsPerSecond)};
    // May return early, on a signal for example; the loop then reads the status again and works
    // out the time left anew.
    gai_suspend(requests, 1, &wait);
  }
}

NtpTimestamp RandomNonce() {
  NtpTimestamp nonce = 0;
  // Zero is drawn again, because a zero NTP timestamp means that no time is given.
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
  // A signal can end nanosleep early, so the time left is computed afresh from the fixed target
  // until it is reached.
  for (int64_t now = HostMonotonicNs(); now < target_ns; now = HostMonotonicNs()) {
    const int64_t left = target_ns - now;
    timespec wait{static_cast<time_t>(left / kNsPerSecond), static_cast<long>(left % kNsPerSecond)};
    nanosleep(&wait, nullptr);
  }
}

// The host's clock tick in ten-thousandths of a second.
uint16_t TickInterval() {
  const long ticks = sysconf(_SC_CLK_TCK);
  // Covers a failed sysconf, which gives -1, and rates above 10000, for which the division would
  // give 0. The common 100 ticks a second give 100.
  if (ticks <= 0 || ticks > 10000) return 1;
  return static_cast<uint16_t>(10000 / ticks);
}

enum class Outcome : uint8_t {
  kAnswered,  // *sample holds a checked sample
  kFailed,    // the server's answer failed the checks: *error says how
  kSilent,    // nothing acceptable before the deadline
  kRefused,   // nothing listens there, or the address cannot be reached
  kNoSocket,  // the host has no socket of that family
};

// Runs one exchange with one address, resending until the deadline. Each request gets its own
// nonce and send time, so a late reply to an earlier request is still timed against the request it
// answers. The sample is written only for kAnswered and the error only for kFailed.
Outcome AskServer(const ServerAddress& server, int64_t deadline_ns, SntpSample* sample, uint16_t* error) {
  const sockaddr* to = reinterpret_cast<const sockaddr*>(&server.address);
  // Connected: the kernel then reports a port that nothing listens on, and already drops most strays.
  Socket socket_fd(socket(server.address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket_fd.fd() < 0) return Outcome::kNoSocket;
  if (connect(socket_fd.fd(), to, server.length) != 0) return Outcome::kRefused;

  NtpTimestamp nonces[kMaxRequests] = {};
  int64_t sent_at[kMaxRequests] = {};
  size_t sent = 0;
  int64_t next_send = HostMonotonicNs();
  int64_t interval = kFirstRetryNs;
  for (;;) {
    const int64_t now = HostMonotonicNs();
    if (now >= deadline_ns) return Outcome::kSilent;
    if (now >= next_send) {
      if (sent < kMaxRequests) {
        uint8_t wire[kSntpPacketSize];
        const NtpTimestamp nonce = RandomNonce();
        EncodeSntpRequest(nonce, wire);
        // Taken after the nonce and the packet are ready, so that preparing them does not count as
        // network delay.
        const int64_t t1 = HostMonotonicNs();
        if (send(socket_fd.fd(), wire, sizeof wire, 0) == static_cast<ssize_t>(sizeof wire)) {
          // Only a complete send is recorded, which keeps both arrays in step and the first sent
          // entries valid. After any other failure the next retry tries again.
          nonces[sent] = nonce;
          sent_at[sent] = t1;
          ++sent;
        } else if (errno == ECONNREFUSED || errno == ENETUNREACH || errno == EHOSTUNREACH) {
          return Outcome::kRefused;
        }
      }
      next_send = now + interval;
      interval *= 2;
    }
    const int64_t wake = std::min(next_send, deadline_ns);
    pollfd waiting{socket_fd.fd(), POLLIN, 0};
    // Rounds up to whole milliseconds: with 0.4 ms left, rounding down would give 0 and make the
    // loop spin until the time came.
    const int ready = poll(&waiting, 1, static_cast<int>((wake - now + kNsPerMs - 1) / kNsPerMs));
    // Covers both a timeout and an interrupted wait; the top of the loop decides whether to resend
    // or give up.
    if (ready <= 0) continue;

    uint8_t datagram[1024];
    sockaddr_storage from{};
    socklen_t from_length = sizeof from;
    // Poll can report a datagram that the kernel then discards, and a blocking read would then
    // wait past the deadline.
    const ssize_t size = recvfrom(socket_fd.fd(), datagram, sizeof datagram, MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &from_length);
    // Read before any checking, so the work below does not lengthen the measured round trip.
    const int64_t t4 = HostMonotonicNs();
    if (size < 0) {
      // On a connected UDP socket, an ICMP error caused by an earlier send can surface at this
      // read.
      if (errno == ECONNREFUSED || errno == ENETUNREACH || errno == EHOSTUNREACH) return Outcome::kRefused;
      continue;
    }
    const bool from_server =
        from_length <= sizeof from && SameEndpoint(reinterpret_cast<sockaddr*>(&from), to);
    const SntpCheck check = CheckSntpReply(from_server, datagram, static_cast<size_t>(size), nonces, sent);
    // A dropped datagram does not end the exchange, so a stray packet cannot keep the real reply
    // from being heard.
    if (check.verdict == SntpVerdict::kDrop) continue;
    if (check.verdict != SntpVerdict::kAccept) {
      *error = SntpVerdictError(check.verdict);
      return Outcome::kFailed;
    }
    // NTP seconds are 32 bits wide and wrap about every 136 years; the wall clock serves only as
    // the pivot for the conversion.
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

// Ports and addresses are compared as stored, both in network byte order, so no conversion is
// needed. Any family other than IPv4 and IPv6 compares unequal.
bool SameEndpoint(const sockaddr* a, const sockaddr* b) {
  if (a->sa_family != b->sa_family) return false;
  if (a->sa_family == AF_INET) {
    const auto* x = reinterpret_cast<const sockaddr_in*>(a);
    const auto* y = reinterpret_cast<const sockaddr_in*>(b);
    return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
  }
  if (a->sa_family == AF_INET6) {
    const auto* x = reinterpret_cast<const sockaddr_in6*>(a);
    const auto* y = reinterpret_cast<const sockaddr_in6*>(b);
    return x->sin6_port == y->sin6_port && memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
  }
  return false;
}

// Looks in the hosts setting first, then tries the name as a numeric address, and asks the
// resolver last. Returns 0 with at least one address, or an error number.
uint16_t ResolveComputer(std::string_view computer, const std::vector<HostEntry>& hosts, int64_t deadline_ns,
                         std::vector<ServerAddress>* addresses) {
  addresses->clear();
  if (computer.empty()) return kTransportNameNotFound;
  // A name given several times in the hosts setting has several addresses, tried in that order.
  bool listed = false;
  for (const HostEntry& entry : hosts) {
    if (!EqualIgnoringCase(entry.name, computer)) continue;
    listed = true;
    // The result can be ignored: an entry that does not parse adds nothing, and the check after
    // the loop sees whether any entry did.
    ResolveNumeric(entry.address, std::to_string(entry.port).c_str(), addresses);
  }
  // A listed name never falls through to the resolver, even when none of its entries could be
  // used.
  if (listed) return addresses->empty() ? kTransportNameNotFound : 0;
  const std::string name(computer);
  if (ResolveNumeric(name, kNtpService, addresses)) return 0;
  return ResolveName(name, deadline_ns, addresses) ? 0 : kTransportNameNotFound;
}

NtpTransport::NtpTransport(const Settings& settings)
    : hosts_(settings.hosts), timeout_ms_(settings.timeout_ms), align_(settings.align) {}

uint16_t NtpTransport::RequestTimeOfDay(std::string_view computer, TimeOfDayInfo* reply) {
  // One deadline covers the name lookup and all the servers, so a slow lookup leaves less time for
  // asking.
  const int64_t deadline = HostMonotonicNs() + static_cast<int64_t>(timeout_ms_) * kNsPerMs;
  std::vector<ServerAddress> addresses;
  if (uint16_t error = ResolveComputer(computer, hosts_, deadline, &addresses)) return error;

  bool reached_network = false;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const int64_t now = HostMonotonicNs();
    if (now >= deadline) break;
    // Each address left gets an equal share of what is left, so one silent address cannot use it all.
    const int64_t share = (deadline - now) / static_cast<int64_t>(addresses.size() - i);
    SntpSample sample{};
    uint16_t error = 0;
    const Outcome outcome = AskServer(addresses[i], now + share, &sample, &error);
    // Skipped before the network counts as reached, so a host without a socket for any of the
    // addresses reports no network rather than no answer.
    if (outcome == Outcome::kNoSocket) continue;
    reached_network = true;
    // An answer that fails the checks ends the request with its own error; silence or refusal
    // moves on to the next address.
    if (outcome == Outcome::kFailed) return error;
    if (outcome != Outcome::kAnswered) continue;

    // Server time = monotonic time + offset.
    int64_t server_ns;
    if (align_) {
      // The fields are worked out before the sleep, so that only the encoding remains when the
      // server's second begins. Subtracting the offset turns that server time back into monotonic
      // time for the sleep.
      server_ns = NextWholeSecondNs(HostMonotonicNs() + sample.offset_ns);
      const TimeOfDayFields fields = TimeOfDayAt(server_ns, TickInterval());
      SleepUntilMonotonic(server_ns - sample.offset_ns);
      EncodeTimeOfDay(fields, reply);
    } else {
      server_ns = HostMonotonicNs() + sample.offset_ns;
      EncodeTimeOfDay(TimeOfDayAt(server_ns, TickInterval()), reply);
    }
    return 0;
  }
  return reached_network ? kTransportNoAnswer : kTransportNoNetwork;
}

}  // namespace standin
