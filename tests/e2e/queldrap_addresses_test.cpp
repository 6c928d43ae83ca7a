// queldrap against a server with two addresses, and replies at the edges of the time budget: what one
// address answers ends only that address's share of the budget.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

#include "queldrap_e2e.h"
#include "standin/host_clock.h"
#include "standin/sntp.h"
#include "testing/sntp_responder.h"

namespace testing_support {
namespace {

using standin::KissCode;
using standin::SntpPacket;

constexpr int64_t kServerOffset = 5'250 * kMs;

std::vector<ResponderDatagram> Answer(const SntpPacket& reply) {
  return {{Wire(reply)}};
}

ResponderScript Good() {
  return [](const SntpPacket& request, int64_t received_ns) {
    return Answer(GoodReply(request, received_ns + kServerOffset));
  };
}
ResponderScript Unsynchronized() {
  return [](const SntpPacket& request, int64_t received_ns) {
    SntpPacket p = GoodReply(request, received_ns);
    p.leap = 3;
    return Answer(p);
  };
}
ResponderScript Kiss(uint32_t code) {
  return [code](const SntpPacket& request, int64_t received_ns) {
    SntpPacket p = GoodReply(request, received_ns);
    p.leap = 3;
    p.stratum = 0;
    p.reference_id = code;
    return Answer(p);
  };
}
ResponderScript Silent() {
  return [](const SntpPacket&, int64_t) { return std::vector<ResponderDatagram>{}; };
}

// An address of the server: a responder, or a port where nothing listens (the kernel answers ICMP).
struct Address {
  const char* name;
  ResponderScript script;  // empty: nothing listens
};

struct FallThrough {
  Address first, second;
  int error;  // 0: the clock is set from the second address
};

void PrintTo(const FallThrough& c, std::ostream* os) {
  *os << c.first.name << "_then_" << c.second.name;
}

class QueldrapAddresses : public QueldrapTest, public ::testing::WithParamInterface<FallThrough> {};

TEST_P(QueldrapAddresses, EachAddressGetsItsTurnAndTheFirstErrorIsReported) {
  const FallThrough& c = GetParam();
  std::unique_ptr<SntpResponder> responders[2];
  uint16_t ports[2];
  const Address* addresses[2] = {&c.first, &c.second};
  for (int i = 0; i < 2; ++i) {
    if (addresses[i]->script) {
      responders[i] = std::make_unique<SntpResponder>(addresses[i]->script);
      ASSERT_TRUE(responders[i]->ok());
      ports[i] = responders[i]->port();
    } else {
      ports[i] = FreeUdpPort();
    }
  }
  ClockFile clock(kWrongOffset);
  const std::string before = clock.Content();
  const ProgramRun run = RunQueldrap(
      clock, {.hosts = Hosts("timesrv", ports[0]) + "," + Hosts("timesrv", ports[1]), .timeout_ms = 1600});
  if (c.error == 0) {
    EXPECT_EQ(run.out, TimeSetOutput("\\\\TIMESRV")) << run.err;
    EXPECT_TRUE(ClockSetFromServer(clock, kServerOffset, run, true, TakenDuring(*responders[1], run)));
  } else {
    EXPECT_EQ(run.out, ErrorOutput(c.error, "\\\\TIMESRV")) << run.err;
    EXPECT_EQ(clock.Content(), before);
  }
  // The first address was asked first, and its answer did not keep the second from being asked.
  for (int i = 0; i < 2; ++i) {
    if (responders[i]) {
      EXPECT_FALSE(responders[i]->requests().empty()) << "address " << i + 1;
    }
  }
}

const Address kGood{"Good", Good()};
const Address kUnsynchronized{"Unsynchronized", Unsynchronized()};
const Address kDeny{"KissDeny", Kiss(KissCode("DENY"))};
const Address kRate{"KissRate", Kiss(KissCode("RATE"))};
const Address kNothingListens{"NothingListens", {}};
const Address kSilent{"Silent", Silent()};

INSTANTIATE_TEST_SUITE_P(
    Pairs, QueldrapAddresses,
    ::testing::Values(FallThrough{kUnsynchronized, kGood, 0}, FallThrough{kDeny, kGood, 0},
                      FallThrough{kRate, kGood, 0}, FallThrough{kNothingListens, kGood, 0},
                      FallThrough{kSilent, kGood, 0},
                      // No good answer: the first failing answer is the error.
                      FallThrough{kUnsynchronized, kSilent, 59}, FallThrough{kUnsynchronized, kDeny, 59},
                      FallThrough{kSilent, kDeny, 65}, FallThrough{kNothingListens, kNothingListens, 121}),
    [](const ::testing::TestParamInfo<FallThrough>& info) {
      return std::string(info.param.first.name) + "Then" + info.param.second.name;
    });

class QueldrapBudget : public QueldrapTest {};

// One ICMP error (the server not up yet, or a forged one) only brings the next request at its interval.
TEST_F(QueldrapBudget, OneRefusalDoesNotEndTheAttempt) {
  const uint16_t port = FreeUdpPort();
  std::unique_ptr<SntpResponder> late;
  std::thread start([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    late = std::make_unique<SntpResponder>(Good(), "127.0.0.1", port);
  });
  ClockFile clock(kWrongOffset);
  const ProgramRun run = RunQueldrap(clock, {.hosts = Hosts("timesrv", port), .timeout_ms = 2000});
  start.join();
  ASSERT_TRUE(late->ok());
  EXPECT_EQ(run.out, TimeSetOutput("\\\\TIMESRV")) << run.err;
  EXPECT_TRUE(ClockSetFromServer(clock, kServerOffset, run, true, TakenDuring(*late, run)));
  EXPECT_EQ(late->requests().size(), 1u);  // the first went nowhere; the resend was answered
}

// A server that answers in the budget's last part still sets the clock; just after, it does not. The part
// left (600 ms) is for the program's start and a busy machine's delays in handing the reply over.
TEST_F(QueldrapBudget, ReplyNearTheEndOfTheBudget) {
  struct Case {
    int delay_ms, budget_ms;
    bool set;
  } const cases[] = {{2400, 3000, true}, {700, 500, false}};
  for (const Case& c : cases) {
    std::atomic<int> seen{0};
    // A slow server: received at once, sent `delay_ms` later, and its timestamps say so.
    SntpResponder responder([&](const SntpPacket& request, int64_t received_ns) {
      if (seen++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
      SntpPacket reply = GoodReply(request, received_ns + kServerOffset);
      reply.transmit = standin::UnixNsToNtp(standin::HostRealtimeNs() + kServerOffset);
      return Answer(reply);
    });
    ASSERT_TRUE(responder.ok());
    ClockFile clock(kWrongOffset);
    const std::string before = clock.Content();
    const ProgramRun run =
        RunQueldrap(clock, {.hosts = Hosts("timesrv", responder.port()), .timeout_ms = c.budget_ms});
    if (c.set) {
      EXPECT_EQ(run.out, TimeSetOutput("\\\\TIMESRV")) << run.err;
      EXPECT_TRUE(ClockSetFromServer(clock, kServerOffset, run, true, TakenDuring(responder, run)));
      // The budget, then at most the wait for the server's next whole second.
      EXPECT_TRUE(KeptTheBudget(run, c.budget_ms, 1000));
    } else {
      EXPECT_EQ(run.out, ErrorOutput(121, "\\\\TIMESRV")) << run.err;
      EXPECT_EQ(clock.Content(), before);
      EXPECT_TRUE(KeptTheBudget(run, c.budget_ms));
    }
  }
}

}  // namespace
}  // namespace testing_support
