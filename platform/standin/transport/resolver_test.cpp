#include "standin/resolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

#include "standin/host_clock.h"
#include "standin/time_transport.h"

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

}  // namespace
}  // namespace standin
