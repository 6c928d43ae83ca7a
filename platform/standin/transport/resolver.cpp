// Finding a computer's addresses: the hosts setting, an address literal, the host's resolver.
#include "standin/resolver.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <time.h>

#include <string>

#include "standin/host_clock.h"
#include "standin/time_transport.h"

namespace standin {

namespace {

constexpr char kNtpService[] = "123";

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void AppendAddresses(const addrinfo* list, std::vector<ServerAddress>* addresses) {
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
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
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (getaddrinfo(address.c_str(), service, &hints, &list) != 0) return false;
  AppendAddresses(list, addresses);
  freeaddrinfo(list);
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
  lookup->name = name;
  lookup->hints.ai_family = AF_UNSPEC;
  lookup->hints.ai_socktype = SOCK_DGRAM;
  lookup->hints.ai_flags = AI_NUMERICSERV;
  lookup->request.ar_name = lookup->name.c_str();
  lookup->request.ar_service = kNtpService;
  lookup->request.ar_request = &lookup->hints;
  gaicb* requests[1] = {&lookup->request};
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
      if (gai_cancel(&lookup->request) == EAI_CANCELED) {
        delete lookup;
      } else if (gai_error(&lookup->request) != EAI_INPROGRESS) {
        if (lookup->request.ar_result != nullptr) freeaddrinfo(lookup->request.ar_result);
        delete lookup;
      }
      return false;
    }
    timespec wait{static_cast<time_t>(left / kNsPerSecond), static_cast<long>(left % kNsPerSecond)};
    gai_suspend(requests, 1, &wait);
  }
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
  return ResolveName(name, deadline_ns, addresses) ? 0 : kTransportNameNotFound;
}

}  // namespace standin
