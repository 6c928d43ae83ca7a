// How queldrap finds the server: the hosts setting, IP literals, the resolver, and the failures of each.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <random>

#include "queldrap_e2e.h"
#include "standin/sntp.h"
#include "testing/sntp_responder.h"

namespace testing_support {
namespace {

ResponderScript Exact() {
  return [](const standin::SntpPacket& request, int64_t received_ns) {
    return std::vector<ResponderDatagram>{{Wire(GoodReply(request, received_ns))}};
  };
}

class QueldrapNames : public QueldrapTest {};

TEST_F(QueldrapNames, NameThatDoesNotResolveIsNameNotFoundWithinTheBudget) {
  // A resolver asks the network's name server; in a network namespace of its own the question goes
  // nowhere. Without the privilege for one, a name the resolver refuses to send out does the same.
  const bool isolated = CanIsolateNetwork();
  ClockFile clock(kWrongOffset);
  const std::string before = clock.Content();
  // At most fifteen characters: a longer name is no computer name and is refused before any lookup.
  const std::string name = isolated ? "nosuch.invalid" : "no!such!host";
  const ProgramRun run =
      RunQueldrap(clock, {.argument = name, .timeout_ms = 1000, .isolated_network = isolated});
  std::string server = "\\\\" + name;
  for (char& c : server) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(run.out, ErrorOutput(53, server)) << run.err;
  EXPECT_EQ(clock.Content(), before);
  EXPECT_TRUE(KeptTheBudget(run, 1000));
}

TEST_F(QueldrapNames, PortWhereNothingListensIsNoAnswerWithinTheBudget) {
  ClockFile clock(kWrongOffset);
  const std::string before = clock.Content();
  const ProgramRun run = RunQueldrap(clock, {.hosts = Hosts("timesrv", FreeUdpPort())});
  EXPECT_EQ(run.out, ErrorOutput(121, "\\\\TIMESRV")) << run.err;
  EXPECT_EQ(clock.Content(), before);
  EXPECT_TRUE(KeptTheBudget(run, 3000));  // the default budget
}

TEST_F(QueldrapNames, HostsEntryMayBeIpv6) {
  SntpResponder responder(Exact(), "::1");
  ASSERT_TRUE(responder.ok()) << "cannot bind ::1";
  ClockFile clock(kWrongOffset);
  const ProgramRun run =
      RunQueldrap(clock, {.argument = "v6srv", .hosts = Hosts("V6Srv", responder.port(), "::1")});
  EXPECT_EQ(run.out, TimeSetOutput("\\\\V6SRV")) << run.err;
  EXPECT_TRUE(ClockSetFromServer(clock, 0, run, true, TakenDuring(responder, run)));
}

TEST_F(QueldrapNames, IpLiteralIsAComputerNameOnTheNtpPort) {
  if (geteuid() != 0) GTEST_SKIP() << "a responder on port 123 needs root";
  // A loopback address of our own, so that tests running at once do not meet on port 123.
  std::mt19937 random(static_cast<unsigned>(getpid()));
  std::unique_ptr<SntpResponder> responder;
  std::string address;
  for (int attempt = 0; attempt < 20 && !(responder && responder->ok()); ++attempt) {
    address = "127.0.0." + std::to_string(2 + random() % 250);
    responder = std::make_unique<SntpResponder>(Exact(), address, 123);
  }
  ASSERT_TRUE(responder->ok()) << "no free loopback address for port 123";
  ClockFile clock(kWrongOffset);
  const ProgramRun run = RunQueldrap(clock, {.argument = address});
  EXPECT_EQ(run.out, TimeSetOutput("\\\\" + address)) << run.err;
  EXPECT_TRUE(ClockSetFromServer(clock, 0, run, true, TakenDuring(*responder, run)));
  EXPECT_EQ(responder->requests().size(), 1u);
}

TEST_F(QueldrapNames, EveryAddressIsTriedInTurnWithinTheBudget) {
  SntpResponder silent([](const standin::SntpPacket&, int64_t) { return std::vector<ResponderDatagram>{}; });
  SntpResponder good(Exact());
  ASSERT_TRUE(silent.ok() && good.ok());
  struct Case {
    const char* name;
    uint16_t first_port;
    double at_least_ms;  // time the first address may take
  } cases[] = {
      {"nothing listens at the first", FreeUdpPort(), 0},
      // A silent first address gets its share of the budget (half, for two), not all of it.
      {"the first is silent", silent.port(), 900},
  };
  for (const Case& c : cases) {
    ClockFile clock(kWrongOffset);
    const ProgramRun run =
        RunQueldrap(clock, {.hosts = Hosts("timesrv", c.first_port) + "," + Hosts("timesrv", good.port()),
                            .timeout_ms = 2000,
                            .align = false});
    EXPECT_EQ(run.out, TimeSetOutput("\\\\TIMESRV")) << c.name << ": " << run.err;
    EXPECT_GE(run.elapsed_ms(), c.at_least_ms) << c.name;
    EXPECT_TRUE(KeptTheBudget(run, 2000)) << c.name;
  }
  EXPECT_FALSE(silent.requests().empty());
  EXPECT_EQ(good.requests().size(), 2u);
}

TEST_F(QueldrapNames, NoNetworkSoftware) {
  ClockFile clock(kWrongOffset);
  const std::string before = clock.Content();
  const ProgramRun run =
      RunQueldrap(clock, {.hosts = Hosts("timesrv", 9), .more_env = {{"QUELDRA_REDIRECTOR", "off"}}});
  EXPECT_EQ(run.out, ErrorOutput(2138, "\\\\TIMESRV")) << run.err;
  EXPECT_EQ(clock.Content(), before);
}

}  // namespace
}  // namespace testing_support
