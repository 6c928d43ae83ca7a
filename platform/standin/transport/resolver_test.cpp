#include "standin/resolver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>

#include "standin/host_clock.h"
#include "standin/time_transport.h"
#include "standin/unique_fd.h"
#include "testing/child_run.h"
#include "testing/process.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of the heap in use (its allocator takes the place of malloc's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace standin {
namespace {

std::string Describe(const ServerAddress& server) {
  char text[INET6_ADDRSTRLEN] = {};
  if (server.address.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&server.address);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a->sin_port));
  }
  const auto* a = reinterpret_cast<const sockaddr_in6*>(&server.address);
  inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
  // Built from a std::string first: GCC 12 gives a false -Wrestrict for "literal" + std::string&&.
  return std::string("[") + text + "]:" + std::to_string(ntohs(a->sin6_port));
}

const int64_t kFarDeadline = HostMonotonicNs() + 5'000'000'000;

TEST(ResolveComputer, HostsSettingComesFirstAndIgnoresCase) {
  const std::vector<HostEntry> hosts = {
      {"timesrv", "127.0.0.5", 10123}, {"V6", "::1", 123}, {"127.0.0.1", "127.0.0.9", 999}};
  struct Case {
    const char* computer;
    const char* address;
  } cases[] = {
      {"TIMESRV", "127.0.0.5:10123"},
      {"TimeSrv", "127.0.0.5:10123"},
      {"v6", "[::1]:123"},
      // A hosts entry wins even over a name that is itself an address.
      {"127.0.0.1", "127.0.0.9:999"},
  };
  for (const Case& c : cases) {
    std::vector<ServerAddress> found;
    ASSERT_EQ(ResolveComputer(c.computer, hosts, kFarDeadline, &found), 0) << c.computer;
    ASSERT_EQ(found.size(), 1u) << c.computer;
    EXPECT_EQ(Describe(found[0]), c.address) << c.computer;
  }
}

TEST(ResolveComputer, NameListedTwiceHasBothAddressesInOrder) {
  const std::vector<HostEntry> hosts = {
      {"timesrv", "127.0.0.7", 1000}, {"other", "127.0.0.8", 1001}, {"TIMESRV", "::1", 1002}};
  std::vector<ServerAddress> found;
  ASSERT_EQ(ResolveComputer("TimeSrv", hosts, kFarDeadline, &found), 0);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(Describe(found[0]), "127.0.0.7:1000");
  EXPECT_EQ(Describe(found[1]), "[::1]:1002");
}

TEST(ResolveComputer, IpLiteralsAndResolverNamesUseTheNtpPort) {
  struct Case {
    const char* computer;
    const char* address;
  } cases[] = {{"127.0.0.1", "127.0.0.1:123"}, {"::1", "[::1]:123"}, {"localhost", "127.0.0.1:123"}};
  for (const Case& c : cases) {
    std::vector<ServerAddress> found;
    ASSERT_EQ(ResolveComputer(c.computer, {}, kFarDeadline, &found), 0) << c.computer;
    std::vector<std::string> described;
    for (const ServerAddress& s : found) described.push_back(Describe(s));
    EXPECT_NE(std::find(described.begin(), described.end(), c.address), described.end()) << c.computer;
  }
}

TEST(ResolveComputer, EmptyNameIsNotFound) {
  std::vector<ServerAddress> found;
  EXPECT_EQ(ResolveComputer("", {}, kFarDeadline, &found), kTransportNameNotFound);
  EXPECT_TRUE(found.empty());
}

// Names that are no host name, or that RFC 6761 says never exist, are not found without asking anyone: the
// deadline already passed would make any question no answer (121) instead.
TEST(ResolveComputer, NoHostNameIsNotFoundWithoutAsking) {
  for (const char* name :
       {"-help", "a..b", "no!such!host", "x.-y", "nosuch.invalid", "INVALID", "a b", "name.INVALID."}) {
    std::vector<ServerAddress> found;
    EXPECT_EQ(ResolveComputer(name, {}, HostMonotonicNs() - 1, &found), kTransportNameNotFound) << name;
  }
  // The budget's end decides for a name that is one.
  std::vector<ServerAddress> found;
  EXPECT_EQ(ResolveComputer("under_score-ok.example", {}, HostMonotonicNs() - 1, &found), kTransportNoAnswer);
}

TEST(SameEndpoint, ComparesFamilyAddressAndPort) {
  std::vector<ServerAddress> a, b, c, d;
  ASSERT_EQ(ResolveComputer("x", {{"x", "127.0.0.1", 4000}}, kFarDeadline, &a), 0);
  ASSERT_EQ(ResolveComputer("x", {{"x", "127.0.0.1", 4001}}, kFarDeadline, &b), 0);
  ASSERT_EQ(ResolveComputer("x", {{"x", "127.0.0.2", 4000}}, kFarDeadline, &c), 0);
  ASSERT_EQ(ResolveComputer("x", {{"x", "::ffff:127.0.0.1", 4000}}, kFarDeadline, &d), 0);
  auto at = [](const std::vector<ServerAddress>& v) {
    return reinterpret_cast<const sockaddr*>(&v[0].address);
  };
  EXPECT_TRUE(SameEndpoint(at(a), at(a)));
  EXPECT_FALSE(SameEndpoint(at(a), at(b)));
  EXPECT_FALSE(SameEndpoint(at(a), at(c)));
  EXPECT_FALSE(SameEndpoint(at(a), at(d)));
}

// A name server of the test's own on a loopback address, port 53, that answers by the name's first label:
// "timesrv" has 127.0.0.7 and ::1, "missing" does not exist, "servfail" is a temporary failure, "late"
// is answered 500 ms after it was asked (long past any budget that expects no answer, even on a loaded
// machine that holds a lookup up for a while), and anything else is never answered.
class NameServer {
 public:
  NameServer() {
    address_ =
        "127.53." + std::to_string(getpid() % 250 + 1) + "." + std::to_string(getpid() / 250 % 250 + 1);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(53);
    inet_pton(AF_INET, address_.c_str(), &bound.sin_addr);
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ >= 0 && bind(socket_, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) {
      close(socket_);
      socket_ = -1;
    }
    if (socket_ >= 0) thread_ = std::thread([this] { Serve(); });
  }
  ~NameServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) close(socket_);
  }
  bool ok() const { return socket_ >= 0; }
  const std::string& address() const { return address_; }

 private:
  struct Pending {
    std::vector<uint8_t> answer;
    sockaddr_in to;
    int64_t due_ns;
  };

  void Serve() {
    std::deque<Pending> late;
    while (!stop_) {
      pollfd waiting{socket_, POLLIN, 0};
      if (poll(&waiting, 1, 5) > 0) {
        uint8_t query[512];
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        const ssize_t n =
            recvfrom(socket_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
        std::string label;
        std::vector<uint8_t> answer;
        if (n > 12 && Answer(query, static_cast<size_t>(n), &label, &answer)) {
          if (label == "late") {
            late.push_back({answer, from, HostMonotonicNs() + 500'000'000});
          } else if (label == "timesrv" || label == "missing" || label == "servfail") {
            sendto(socket_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
          }
        }
      }
      while (!late.empty() && late.front().due_ns <= HostMonotonicNs()) {
        const Pending& p = late.front();
        sendto(socket_, p.answer.data(), p.answer.size(), 0, reinterpret_cast<const sockaddr*>(&p.to),
               sizeof p.to);
        late.pop_front();
      }
    }
  }

  // The answer to `query`, by its name's first label (in *label).
  static bool Answer(const uint8_t* query, size_t size, std::string* label, std::vector<uint8_t>* answer) {
    size_t at = 12;
    while (at < size && query[at] != 0) {
      if (label->empty()) label->assign(reinterpret_cast<const char*>(query + at + 1), query[at]);
      at += 1 + query[at];
    }
    if (at + 5 > size) return false;
    const uint16_t type = static_cast<uint16_t>(query[at + 1] << 8 | query[at + 2]);
    const size_t question_end = at + 5;
    answer->assign(query, query + question_end);
    const uint8_t rcode = *label == "missing" ? 3 : *label == "servfail" ? 2 : 0;
    (*answer)[2] = static_cast<uint8_t>(0x80 | (query[2] & 0x01));  // a response, recursion as asked
    (*answer)[3] = static_cast<uint8_t>(0x80 | rcode);              // recursion available
    std::vector<uint8_t> data;
    if (rcode == 0 && type == 1) data = {127, 0, 0, 7};
    if (rcode == 0 && type == 28) data = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    (*answer)[4] = 0, (*answer)[5] = 1;                               // one question
    (*answer)[6] = 0, (*answer)[7] = data.empty() ? 0 : 1;            // the answer, if any
    (*answer)[8] = (*answer)[9] = (*answer)[10] = (*answer)[11] = 0;  // nothing else
    if (data.empty()) return true;
    const uint8_t record[] = {
        0xC0, 12, static_cast<uint8_t>(type >> 8),  static_cast<uint8_t>(type), 0, 1, 0, 0, 0,
        60,   0,  static_cast<uint8_t>(data.size())};
    answer->insert(answer->end(), record, record + sizeof record);
    answer->insert(answer->end(), data.begin(), data.end());
    return true;
  }

  std::string address_;
  int socket_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

constexpr int kSkipped = 77;

// Runs `body` in a child process that sees a resolv.conf naming a NameServer of its own as the host's (a
// mount namespace of the child's own), and gives back what the body printed. Skips the test when it may not
// make one (it needs the privilege to).
std::string WithOwnNameServer(const std::function<void(const NameServer&)>& body) {
  testing_support::TempDir dir;
  const int21_double::ChildRun run = int21_double::RunInChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return kSkipped;
    NameServer server;
    if (!server.ok()) return kSkipped;
    testing_support::WriteFile(dir.File("resolv.conf"), "nameserver " + server.address() + "\n");
    if (mount(dir.File("resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
      return kSkipped;
    body(server);
    return 0;
  });
  if (run.exit_status == kSkipped) return "skipped";
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return run.out;
}

int64_t Budget(int64_t ms) {
  return HostMonotonicNs() + ms * 1'000'000;
}

// Each answer of the host's resolver, IPv4 and IPv6: an address, a name that does not exist, a failure it
// calls temporary (the name may well exist: no answer, not 53), and one that never comes within the budget.
TEST(ResolveComputer, HostsResolverAnswersAndItsFailures) {
  const std::string out = WithOwnNameServer([](const NameServer&) {
    for (const char* name : {"timesrv.example", "missing.example", "servfail.example", "silent.example"}) {
      std::vector<ServerAddress> found;
      const int64_t start = HostMonotonicNs();
      const uint16_t error = ResolveComputer(name, {}, Budget(300), &found);
      printf("%s %u %lld", name, error, static_cast<long long>((HostMonotonicNs() - start) / 1'000'000));
      for (const ServerAddress& s : found) printf(" %s", Describe(s).c_str());
      printf("\n");
    }
  });
  if (out == "skipped") GTEST_SKIP() << "no mount namespace or port 53 of our own";
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(out.substr(at, end - at));
  ASSERT_EQ(lines.size(), 4u) << out;
  auto without_time = [](const std::string& line) {
    const size_t first = line.find(' '), second = line.find(' ', first + 1);
    const size_t third = line.find(' ', second + 1);
    return line.substr(0, second) + (third == std::string::npos ? "" : line.substr(third));
  };
  const std::string both = without_time(lines[0]);
  EXPECT_EQ(both.rfind("timesrv.example 0 ", 0), 0u) << lines[0];
  EXPECT_NE(both.find("127.0.0.7:123"), std::string::npos) << lines[0];
  EXPECT_NE(both.find("[::1]:123"), std::string::npos) << lines[0];
  EXPECT_EQ(without_time(lines[1]), "missing.example 53");
  EXPECT_EQ(without_time(lines[2]), "servfail.example 121");
  EXPECT_EQ(without_time(lines[3]), "silent.example 121");
  // Given up with the budget of 300 ms, not at the resolver's own time of seconds.
  const long long silent_ms = atoll(lines[3].c_str() + lines[3].find(' ', lines[3].find(' ') + 1));
  EXPECT_LT(silent_ms, 600) << lines[3];
}

long StatusField(const char* field) {
  const std::string status = testing_support::ReadFile("/proc/self/status");
  const size_t at = status.find(std::string(field) + ":");
  return at == std::string::npos ? -1 : atol(status.c_str() + at + strlen(field) + 1);
}

int64_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<int64_t>(mallinfo2().uordblks);
#endif
}

// Lookups that outlive their budget, half never answered and half answered after it, leave no thread and
// no memory behind.
TEST(ResolveComputer, LookupsPastTheirBudgetLeaveNothingBehind) {
  const std::string out = WithOwnNameServer([](const NameServer&) {
    std::vector<ServerAddress> found;
    for (int i = 0; i < 10; ++i) ResolveComputer("late.example", {}, Budget(3), &found);  // lazy set-ups
    usleep(100'000);
    const long threads = StatusField("Threads"), rss = StatusField("VmRSS");
    const int64_t heap = HeapInUse();
    int not_121 = 0;
    for (int i = 0; i < 1000; ++i) {
      const char* name = i % 2 ? "late.example" : "silent.example";
      if (ResolveComputer(name, {}, Budget(3), &found) != kTransportNoAnswer) ++not_121;
    }
    usleep(600'000);  // the late answers come in and find nobody waiting
    printf("%ld %ld %lld %ld %ld %d\n", threads, StatusField("Threads"),
           static_cast<long long>(HeapInUse() - heap), rss, StatusField("VmRSS"), not_121);
  });
  if (out == "skipped") GTEST_SKIP() << "no mount namespace or port 53 of our own";
  long threads_before = 0, threads_after = 0, rss_before = 0, rss_after = 0;
  long long heap_growth = 0;
  int not_121 = -1;
  ASSERT_EQ(sscanf(out.c_str(), "%ld %ld %lld %ld %ld %d", &threads_before, &threads_after, &heap_growth,
                   &rss_before, &rss_after, &not_121),
            6)
      << out;
  RecordProperty("threads_after", static_cast<int>(threads_after - threads_before));
  RecordProperty("heap_growth_bytes", static_cast<int>(heap_growth));
  RecordProperty("rss_growth_kb", static_cast<int>(rss_after - rss_before));
  EXPECT_EQ(threads_after, threads_before);
  // A lookup that kept as little as 16 bytes would show as 16000.
  EXPECT_LT(heap_growth, 4096) << "bytes";
  EXPECT_EQ(not_121, 0);
}

}  // namespace
}  // namespace standin
