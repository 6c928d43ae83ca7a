// Finding a computer's addresses: the hosts setting, an address literal, the host's resolver.
#include "standin/resolver.h"

#include <ares.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/time.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "standin/host_clock.h"
#include "standin/time_transport.h"

namespace standin {

namespace {

constexpr char kNtpService[] = "123";
constexpr int64_t kNsPerMs = 1000000;

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An IPv4 or IPv6 address; any other family is left out.
void AppendAddress(int family, const sockaddr* address, socklen_t length,
                   std::vector<ServerAddress>* addresses) {
  if ((family != AF_INET && family != AF_INET6) || length > sizeof(sockaddr_storage)) return;
  ServerAddress server{};
  memcpy(&server.address, address, length);
  server.length = length;
  addresses->push_back(server);
}

void AppendAddresses(const addrinfo* list, std::vector<ServerAddress>* addresses) {
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next)
    AppendAddress(ai->ai_family, ai->ai_addr, ai->ai_addrlen, addresses);
}

// An address in numeric form only: never asks the resolver.
bool ResolveNumeric(const std::string& address, const char* service, std::vector<ServerAddress>* addresses) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (getaddrinfo(address.c_str(), service, &hints, &list) != 0) return false;
  AppendAddresses(list, addresses);
  freeaddrinfo(list);
  return !addresses->empty();
}

// A name the resolver may be asked for: dot-separated labels of 1 to 63 letters, digits, hyphens and
// underscores, none starting with a hyphen (so that no option-like text reaches it), 253 characters at
// most, and not under "invalid.", which never exists (RFC 6761): anything else has no address and is not
// sent anywhere.
bool IsHostName(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  size_t label = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      if (label == 0 || label > 63) return false;
      label = 0;
      continue;
    }
    const char c = name[i];
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit && c != '_' && (c != '-' || label == 0)) return false;
    ++label;
  }
  const size_t last_dot = name.rfind('.');
  return !EqualIgnoringCase(last_dot == std::string_view::npos ? name : name.substr(last_dot + 1), "invalid");
}

// One lookup's outcome, filled by c-ares's callback: also when the lookup is cancelled or its channel
// destroyed, so it must outlive the channel.
struct Lookup {
  bool done = false;
  int status = ARES_ECANCELLED;
  std::vector<ServerAddress>* addresses = nullptr;
};

void TakeAddresses(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
  auto* lookup = static_cast<Lookup*>(arg);
  lookup->done = true;
  lookup->status = status;
  if (result == nullptr) return;
  for (const ares_addrinfo_node* node = result->nodes; node != nullptr; node = node->ai_next)
    AppendAddress(node->ai_family, node->ai_addr, node->ai_addrlen, lookup->addresses);
  ares_freeaddrinfo(result);
}

// The transport's number for a lookup that found no address. Only the resolver's own word that the
// name has none is 53; a failure it calls temporary, or no word within the budget, says nothing of the name.
uint16_t LookupError(int status) {
  switch (status) {
    case ARES_ENOTFOUND:
    case ARES_ENODATA:
    case ARES_ENONAME:
    case ARES_EBADNAME:
    case ARES_SUCCESS:  // an answer without an IPv4 or IPv6 address
      return kTransportNameNotFound;
    case ARES_ENOMEM:
      return kTransportOutOfMemory;
    default:
      return kTransportNoAnswer;
  }
}

class Channel {
 public:
  Channel() = default;
  ~Channel() {
    if (channel_ != nullptr) ares_destroy(channel_);
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  // The host's resolver configuration (resolv.conf, then /etc/hosts and DNS in the order the host asks),
  // with tries that fit in `budget_ns`.
  int Open(int64_t budget_ns) {
    static std::once_flag library;
    std::call_once(library, [] { ares_library_init(ARES_LIB_INIT_ALL); });
    ares_options options{};
    // Two tries, the second waiting twice the first, use the whole budget.
    options.tries = kTries;
    options.timeout = static_cast<int>(std::max<int64_t>(1, budget_ns / kNsPerMs / 3));
    return ares_init_options(&channel_, &options, ARES_OPT_TRIES | ARES_OPT_TIMEOUTMS);
  }
  ares_channel get() const { return channel_; }

 private:
  static constexpr int kTries = 2;
  ares_channel channel_ = nullptr;
};

// Waits for the channel's sockets, or its next timeout, at most until `deadline_ns`, and lets c-ares read
// and write what is ready.
void Process(ares_channel channel, int64_t deadline_ns) {
  ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
  const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
  pollfd fds[ARES_GETSOCK_MAXNUM];
  nfds_t count = 0;
  for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
    const short events = static_cast<short>((ARES_GETSOCK_READABLE(bits, i) ? POLLIN : 0) |
                                            (ARES_GETSOCK_WRITABLE(bits, i) ? POLLOUT : 0));
    if (events != 0) fds[count++] = pollfd{sockets[i], events, 0};
  }
  const int64_t left_ns = std::max<int64_t>(0, deadline_ns - HostMonotonicNs());
  timeval most{static_cast<time_t>(left_ns / kNsPerSecond),
               static_cast<suseconds_t>(left_ns % kNsPerSecond / 1000)};
  timeval wait{};
  const timeval* next = ares_timeout(channel, &most, &wait);
  const int wait_ms = static_cast<int>(next->tv_sec * 1000 + (next->tv_usec + 999) / 1000);
  if (poll(fds, count, wait_ms) <= 0) {
    ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // timeouts only
    return;
  }
  for (nfds_t i = 0; i < count; ++i) {
    const bool readable = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    const bool writable = (fds[i].revents & POLLOUT) != 0;
    if (!readable && !writable) continue;
    ares_process_fd(channel, readable ? fds[i].fd : ARES_SOCKET_BAD, writable ? fds[i].fd : ARES_SOCKET_BAD);
  }
}

// The host's resolver, IPv4 and IPv6, with the budget left as its time; cancelled at the deadline, and
// nothing of it outlives the call.
uint16_t ResolveName(const std::string& name, int64_t deadline_ns, std::vector<ServerAddress>* addresses) {
  const int64_t budget_ns = deadline_ns - HostMonotonicNs();
  if (budget_ns <= 0) return kTransportNoAnswer;
  Lookup lookup;
  lookup.addresses = addresses;
  Channel channel;  // destroyed before `lookup`, whose callback it may still call
  if (const int status = channel.Open(budget_ns); status != ARES_SUCCESS) return LookupError(status);
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = ARES_AI_NUMERICSERV;
  ares_getaddrinfo(channel.get(), name.c_str(), kNtpService, &hints, TakeAddresses, &lookup);
  while (!lookup.done) {
    if (HostMonotonicNs() >= deadline_ns) {
      ares_cancel(channel.get());
      return kTransportNoAnswer;
    }
    Process(channel.get(), deadline_ns);
  }
  if (lookup.status == ARES_SUCCESS && !addresses->empty()) return 0;
  addresses->clear();
  return LookupError(lookup.status);
}

}  // namespace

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

uint16_t ResolveComputer(std::string_view computer, const std::vector<HostEntry>& hosts, int64_t deadline_ns,
                         std::vector<ServerAddress>* addresses) {
  addresses->clear();
  if (computer.empty()) return kTransportNameNotFound;
  // A name given several times in the hosts setting has several addresses, tried in that order.
  bool listed = false;
  for (const HostEntry& entry : hosts) {
    if (!EqualIgnoringCase(entry.name, computer)) continue;
    listed = true;
    ResolveNumeric(entry.address, std::to_string(entry.port).c_str(), addresses);
  }
  if (listed) return addresses->empty() ? kTransportNameNotFound : 0;
  const std::string name(computer);
  if (ResolveNumeric(name, kNtpService, addresses)) return 0;
  if (!IsHostName(name)) return kTransportNameNotFound;
  return ResolveName(name, deadline_ns, addresses);
}

}  // namespace standin
