#include "protocol/sntp_exchange.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "protocol/errors.h"

namespace protocol {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kS = kNsPerSecond;
constexpr int64_t kPivot = 1797912000 * kS;  // 2026-12-22 04:00 UTC
// The server's time is the driver's clock plus this: the offset a good exchange finds.
constexpr int64_t kServerOffset = kPivot + 1234 * kMs;

enum class Kind : uint8_t {
  kGood,
  kFromElsewhere,  // a good reply, but not from the address and port asked
  kShort,          // 47 bytes of a good reply
  kWrongOrigin,    // a good reply to a request we never sent
  kUnsynchronized,
  kDeny,
  kRate,
  kFarRoot,   // root dispersion of 4 s
  kIcmp,      // an ICMP error read from the socket
  kSendIcmp,  // the request-th send fails with an ICMP error (the delay is not used)
};

// Something the network does `delay_ms` after the address's request number `request` left (for a reply,
// the server's stamps at half that: a symmetric path). Read `read_late_ms` after it arrived.
struct Event {
  int request;
  int64_t delay_ms;
  Kind kind;
  int64_t read_late_ms = 0;
};

struct Address {
  std::vector<Event> events;
  uint16_t socket_error = 0;  // the host makes no socket: this is why
  bool unreachable = false;   // connect fails
};

using Sends = std::vector<std::pair<int, int64_t>>;  // address, ms on the driver's clock

struct Outcome {
  uint16_t error = 0xFFFF;
  int64_t offset_ns = 0;
  int64_t done_ms = -1;
  Sends sends;
};

std::vector<uint8_t> Reply(Kind kind, NtpTimestamp origin, int64_t server_ns) {
  SntpPacket p;
  p.leap = kind == Kind::kUnsynchronized ? kSntpLeapUnsynchronized : 0;
  p.version = kSntpVersion;
  p.mode = kSntpModeServer;
  p.stratum = kind == Kind::kDeny || kind == Kind::kRate ? 0 : 2;
  p.reference_id = kind == Kind::kDeny ? KissCode("DENY") : kind == Kind::kRate ? KissCode("RATE") : 0;
  p.root_dispersion = kind == Kind::kFarRoot ? 4u << 16 : 0;
  p.receive = p.transmit = UnixNsToNtp(server_ns);
  p.reference = p.transmit - (uint64_t{1} << 32);
  p.origin = kind == Kind::kWrongOrigin ? origin ^ 0x5555 : origin;
  uint8_t wire[kSntpPacketSize];
  EncodeSntpPacket(p, wire);
  return std::vector<uint8_t>(wire, wire + (kind == Kind::kShort ? kSntpPacketSize - 1 : kSntpPacketSize));
}

// Drives an exchange on a clock of its own, from 0, as a driver does: it jumps to the next thing that
// happens, whichever the exchange's wake or the network's next event.
Outcome Drive(const std::vector<Address>& addresses, int64_t budget_ms) {
  SntpExchange exchange(budget_ms * kMs, static_cast<uint8_t>(addresses.size()), kPivot);
  Outcome out;
  int64_t now = 0;
  NtpTimestamp next_nonce = 0x1000;
  struct Sent {
    int64_t at;
    NtpTimestamp nonce;
  };
  std::vector<Sent> sent;
  std::vector<bool> delivered;
  int attempts = 0;
  for (int guard = 0; guard < 1000; ++guard) {
    const Address* address = exchange.address() < addresses.size() ? &addresses[exchange.address()] : nullptr;
    switch (exchange.Next(now)) {
      case SntpExchange::Step::kAsk:
        sent.clear();
        attempts = 0;
        delivered.assign(address->events.size(), false);
        if (address->socket_error != 0) exchange.NoSocket(address->socket_error);
        if (address->unreachable) exchange.Unreachable();
        break;
      case SntpExchange::Step::kSend: {
        uint8_t wire[kSntpPacketSize];
        const NtpTimestamp nonce = next_nonce++;
        exchange.Request(nonce, wire);
        SntpPacket request;
        EXPECT_TRUE(DecodeSntpPacket(wire, sizeof wire, &request));
        EXPECT_EQ(request.transmit, nonce);
        bool refused = false;
        for (const Event& e : address->events) refused |= e.kind == Kind::kSendIcmp && e.request == attempts;
        ++attempts;
        if (refused) {
          exchange.NotSent(true);
          break;
        }
        exchange.Sent(now);
        sent.push_back({now, nonce});
        out.sends.push_back({exchange.address(), now / kMs});
        break;
      }
      case SntpExchange::Step::kWait: {
        EXPECT_GT(exchange.wake_ns(), now) << "a wait that does not wait, at " << now / kMs << " ms";
        size_t first = address->events.size();
        int64_t first_at = 0;
        for (size_t i = 0; i < address->events.size(); ++i) {
          const Event& e = address->events[i];
          if (delivered[i] || e.kind == Kind::kSendIcmp || e.request >= static_cast<int>(sent.size()))
            continue;
          const int64_t at = sent[e.request].at + e.delay_ms * kMs;
          if (first == address->events.size() || at < first_at) first = i, first_at = at;
        }
        if (first == address->events.size() || first_at >= exchange.wake_ns()) {
          now = exchange.wake_ns();
          break;
        }
        delivered[first] = true;
        const Event& e = address->events[first];
        now = std::max(now, first_at);
        if (e.kind == Kind::kIcmp) {
          exchange.Refused();
          break;
        }
        const Sent& request = sent[e.request];
        const std::vector<uint8_t> bytes =
            Reply(e.kind, request.nonce, request.at + e.delay_ms * kMs / 2 + kServerOffset);
        exchange.Arrived(e.kind != Kind::kFromElsewhere, bytes.data(), bytes.size(), now,
                         now + e.read_late_ms * kMs);
        break;
      }
      case SntpExchange::Step::kDone:
        out.error = exchange.error();
        out.offset_ns = exchange.offset_ns();
        out.done_ms = now / kMs;
        return out;
    }
  }
  ADD_FAILURE() << "the exchange never ended";
  return out;
}

struct Case {
  const char* name;
  std::vector<Address> addresses;
  int64_t budget_ms;
  uint16_t error;
  Sends sends;
  int64_t done_ms;  // for a failure: when the exchange gave up
};

TEST(SntpExchange, EveryVerdictAndTheSchedule) {
  const std::vector<Case> cases = {
      {"a good reply", {{{{0, 20, Kind::kGood}}}}, 3000, 0, {{0, 0}}, 20},
      {"silence: requests at 0, 0.5 s, 1.5 s, then no answer at the budget's end",
       {{}},
       3000,
       kTransportNoAnswer,
       {{0, 0}, {0, 500}, {0, 1500}},
       3000},
      {"at most eight requests, the interval doubling",
       {{}},
       200000,
       kTransportNoAnswer,
       {{0, 0}, {0, 500}, {0, 1500}, {0, 3500}, {0, 7500}, {0, 15500}, {0, 31500}, {0, 63500}},
       200000},
      {"the answer to the first request after the second left is taken",
       {{{{0, 700, Kind::kGood}}}},
       3000,
       0,
       {{0, 0}, {0, 500}},
       700},
      {"from elsewhere, short or with another origin: dropped, the wait goes on",
       {{{{0, 10, Kind::kFromElsewhere},
          {0, 20, Kind::kShort},
          {0, 30, Kind::kWrongOrigin},
          {0, 40, Kind::kGood}}}},
       3000,
       0,
       {{0, 0}},
       40},
      {"only dropped datagrams: no answer",
       {{{{0, 10, Kind::kFromElsewhere}, {1, 10, Kind::kShort}, {2, 10, Kind::kWrongOrigin}}}},
       3000,
       kTransportNoAnswer,
       {{0, 0}, {0, 500}, {0, 1500}},
       3000},
      {"unsynchronized: a bad answer at once",
       {{{{0, 10, Kind::kUnsynchronized}}}},
       3000,
       kTransportBadAnswer,
       {{0, 0}},
       10},
      {"kiss code DENY", {{{{0, 10, Kind::kDeny}}}}, 3000, kTransportDenied, {{0, 0}}, 10},
      {"kiss code RATE", {{{{0, 10, Kind::kRate}}}}, 3000, kTransportRateLimited, {{0, 0}}, 10},
      {"a root distance over 3 s", {{{{0, 10, Kind::kFarRoot}}}}, 3000, kTransportBadAnswer, {{0, 0}}, 10},
      {"a good reply read after the share's end is not trusted",
       {{{{1, 400, Kind::kGood, 200}}}},
       1000,
       kTransportNoAnswer,
       {{0, 0}, {0, 500}},
       900},
      {"two silent addresses: equal shares of the budget",
       {{}, {}},
       3000,
       kTransportNoAnswer,
       {{0, 0}, {0, 500}, {1, 1500}, {1, 2000}},
       3000},
      {"a failing answer ends its address's share, not the request",
       {{{{0, 100, Kind::kUnsynchronized}}}, {{{0, 20, Kind::kGood}}}},
       3000,
       0,
       {{0, 0}, {1, 100}},
       120},
      {"the first failing answer is reported when no address answers well",
       {{{{0, 100, Kind::kDeny}}}, {{{0, 100, Kind::kRate}}}, {}},
       3000,
       kTransportDenied,
       {{0, 0}, {1, 100}, {2, 200}, {2, 700}, {2, 1700}},
       3000},
      {"what is left after a failing address is shared by those after it",
       {{{{0, 100, Kind::kUnsynchronized}}}, {}, {}},
       3100,
       kTransportBadAnswer,
       {{0, 0}, {1, 100}, {1, 600}, {2, 1600}, {2, 2100}},
       3100},
      {"one ICMP error: the next request at its interval",
       {{{{0, 5, Kind::kIcmp}, {1, 20, Kind::kGood}}}},
       3000,
       0,
       {{0, 0}, {0, 500}},
       520},
      {"two ICMP errors give the address up",
       {{{{0, 5, Kind::kIcmp}, {1, 5, Kind::kIcmp}}}, {{{0, 20, Kind::kGood}}}},
       3000,
       0,
       {{0, 0}, {0, 500}, {1, 505}},
       525},
      {"a send refused counts as an ICMP error, and the schedule goes on",
       {{{{0, 0, Kind::kSendIcmp}, {0, 20, Kind::kGood}}}},
       3000,
       0,
       {{0, 500}},
       520},
      {"refused at its send and then read: given up, no answer",
       {{{{0, 0, Kind::kSendIcmp}, {0, 5, Kind::kIcmp}}}},
       3000,
       kTransportNoAnswer,
       {{0, 500}},
       505},
      {"an address that cannot be reached is passed over",
       {Address{{}, 0, true}, {{{0, 20, Kind::kGood}}}},
       3000,
       0,
       {{1, 0}},
       20},
      {"no socket for any address: the host's reason", {Address{{}, 51}, Address{{}, 4}}, 3000, 51, {}, 0},
      {"no socket for one, silence from the other: no answer",
       {Address{{}, 51}, {}},
       1000,
       kTransportNoAnswer,
       {{1, 0}, {1, 500}},
       1000},
      {"a budget spent before any address is asked: no answer", {{}}, 0, kTransportNoAnswer, {}, 0},
  };
  for (const Case& c : cases) {
    const Outcome out = Drive(c.addresses, c.budget_ms);
    EXPECT_EQ(out.error, c.error) << c.name;
    EXPECT_EQ(out.sends, c.sends) << c.name;
    EXPECT_EQ(out.done_ms, c.done_ms) << c.name;
    // UnixNsToNtp rounds each stamp to the nearest fraction: well under a microsecond.
    if (c.error == 0) {
      EXPECT_NEAR(out.offset_ns, kServerOffset, 1000) << c.name;
    }
  }
}

// The server's next whole second, on a clock 0.25 s behind it, with and without a delivery time; a driver
// held up past the moment aims at the next second, and after three tries hands the time back as it is.
TEST(SntpExchange, HandsBackTheServersNextWholeSecond) {
  // An exchange whose offset is 10.25 s: a reply 20 ms after the request, stamped 10.26 s.
  SntpExchange exchange(3 * kS, 1, kPivot);
  ASSERT_EQ(exchange.Next(0), SntpExchange::Step::kAsk);
  ASSERT_EQ(exchange.Next(0), SntpExchange::Step::kSend);
  uint8_t wire[kSntpPacketSize];
  exchange.Request(7, wire);
  exchange.Sent(0);
  const std::vector<uint8_t> reply = Reply(Kind::kGood, 7, kPivot + 10260 * kMs);
  exchange.Arrived(true, reply.data(), reply.size(), 20 * kMs, 20 * kMs);
  ASSERT_EQ(exchange.Next(20 * kMs), SntpExchange::Step::kDone);
  ASSERT_EQ(exchange.error(), 0);
  const int64_t offset = kPivot + 10250 * kMs;
  ASSERT_NEAR(exchange.offset_ns(), offset, 1000);

  const SntpExchange::Aligned plain = exchange.Align(100 * kMs, 0);
  EXPECT_EQ(plain.server_ns, kPivot + 11 * kS);
  EXPECT_EQ(plain.due_ns, plain.server_ns - exchange.offset_ns());
  // 300 ms to deliver: the second the server reaches when the reply lands, 300 ms earlier.
  const SntpExchange::Aligned early = exchange.Align(100 * kMs, 300 * kMs);
  EXPECT_EQ(early.server_ns, kPivot + 11 * kS);
  EXPECT_EQ(early.due_ns, plain.due_ns - 300 * kMs);
  // 700 ms to deliver from 100 ms: 11.05 s is past, the next is 12 s.
  EXPECT_EQ(exchange.Align(100 * kMs, 700 * kMs).server_ns, kPivot + 12 * kS);

  struct HandBack {
    const char* name;
    bool align;
    std::vector<int64_t> late_ms;  // how late each wait ends
    int64_t server_s;              // whole seconds after kPivot handed back, or -1: unaligned
  };
  const std::vector<HandBack> cases = {
      {"on time", true, {0}, 11},
      {"1 ms late still hands that second back", true, {1}, 11},
      {"2 ms late aims at the next", true, {2, 0}, 12},
      {"late three times: the time as it is", true, {3, 3, 3}, -1},
      {"unaligned", false, {}, -1},
  };
  for (const HandBack& c : cases) {
    int64_t clock = 100 * kMs;
    size_t waits = 0;
    const int64_t handed = SntpHandBackNs(
        exchange, c.align, 0, [&] { return clock; },
        [&](int64_t due_ns) {
          ASSERT_LT(waits, c.late_ms.size()) << c.name;
          clock = due_ns + c.late_ms[waits++] * kMs;
        });
    EXPECT_EQ(waits, c.late_ms.size()) << c.name;
    if (c.server_s >= 0) {
      EXPECT_EQ(handed, kPivot + c.server_s * kS) << c.name;
    } else {
      EXPECT_EQ(handed, clock + exchange.offset_ns()) << c.name;
    }
  }
}

}  // namespace
}  // namespace protocol
