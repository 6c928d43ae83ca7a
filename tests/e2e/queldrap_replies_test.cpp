// queldrap against a loopback responder that answers exact, faulty and spoofed replies on demand.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>

#include "queldrap_e2e.h"
#include "standin/host_clock.h"
#include "standin/sntp.h"
#include "testing/sntp_responder.h"

namespace testing_support {
namespace {

using standin::KissCode;
using standin::SntpPacket;

// Passed to the program as its time budget. KeptTheBudget fails a run of 1600 ms or more, so one
// that fell back to the default 3000 ms is caught.
constexpr int kBudgetMs = 800;

// A server whose clock runs `offset_ns` from the host's.
ResponderScript Exact(int64_t offset_ns) {
  // The offset is captured by value because the script is called after Exact has returned.
  return [offset_ns](const SntpPacket& request, int64_t received_ns) {
    return std::vector<ResponderDatagram>{{Wire(GoodReply(request, received_ns + offset_ns))}};
  };
}

// Answers every request with a good reply changed by `change`, optionally padded or cut to `size` bytes.
ResponderScript Faulty(std::function<void(SntpPacket&)> change, size_t size = standin::kSntpPacketSize,
                       bool from_other_port = false) {
  // Copies all three parameters into the script, which outlives this call. The reply is built anew
  // for each request, so a change is applied once to a good reply and does not pile up over
  // retries.
  return [=](const SntpPacket& request, int64_t received_ns) {
    SntpPacket reply = GoodReply(request, received_ns);
    change(reply);
    std::vector<uint8_t> bytes = Wire(reply);
    // Resizing comes after encoding, so it works on raw bytes: 47 cuts the last byte of the
    // transmit timestamp, while 48 + 28 appends 28 zero bytes behind an intact header.
    bytes.resize(size, 0);
    return std::vector<ResponderDatagram>{{bytes, from_other_port}};
  };
}

// Returns a change for Faulty. Leap and stratum are the same for each code, so the code alone
// decides which error the program reports: 65 for DENY and RSTR, 54 for RATE, 59 for INIT and for
// 0.
std::function<void(SntpPacket&)> KissOfDeath(uint32_t code) {
  return [code](SntpPacket& p) {
    p.leap = 3;
    p.stratum = 0;
    p.reference_id = code;
  };
}

// A good reply, but at `unix_s` whatever the host's clock says: a server whose clock was never set, or one
// far from now.
ResponderScript At(int64_t unix_s) {
  return [unix_s](const SntpPacket& request, int64_t) {
    return std::vector<ResponderDatagram>{{Wire(GoodReply(request, unix_s * kSecond))}};
  };
}

// One reply and the error number the program must print for it. The name ends up in the test's
// name, so it has to be unique and made of letters, digits or underscores.
struct BadReply {
  const char* name;
  ResponderScript script;
  int error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadReply. Without it a failure would print the struct as raw bytes.
void PrintTo(const BadReply& c, std::ostream* os) {
  *os << c.name;
}

class QueldrapBadReply : public QueldrapTest, public ::testing::WithParamInterface<BadReply> {};

TEST_P(QueldrapBadReply, GivesItsErrorLeavesTheClockAndKeepsTheBudget) {
  SntpResponder responder(GetParam().script);
  ASSERT_TRUE(responder.ok());
  ClockFile clock(kWrongOffset);
  // Read before the run, so that the comparison below shows even a rewrite of the file with a
  // slightly different offset.
  const std::string before = clock.Content();
  const ProgramRun run =
      RunQueldrap(clock, {.hosts = Hosts("timesrv", responder.port()), .timeout_ms = kBudgetMs});
  EXPECT_EQ(run.out, ErrorOutput(GetParam().error, "\\\\TIMESRV")) << run.err;
  EXPECT_EQ(clock.Content(), before);
  EXPECT_TRUE(KeptTheBudget(run, kBudgetMs));
  // Guards the 121 cases: a port where nothing listens gives 121 as well, so without this check a
  // run whose request went astray would pass.
  EXPECT_FALSE(responder.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, QueldrapBadReply,
    ::testing::Values(
        BadReply{"Mode3", Faulty([](SntpPacket& p) { p.mode = 3; }), 59},
        BadReply{"Version0", Faulty([](SntpPacket& p) { p.version = 0; }), 59},
        BadReply{"Version5", Faulty([](SntpPacket& p) { p.version = 5; }), 59},
        BadReply{"Stratum16", Faulty([](SntpPacket& p) { p.stratum = 16; }), 59},
        BadReply{"Leap3", Faulty([](SntpPacket& p) { p.leap = 3; }), 59},
        BadReply{"ReceiveZero", Faulty([](SntpPacket& p) { p.receive = 0; }), 59},
        BadReply{"TransmitZero", Faulty([](SntpPacket& p) { p.transmit = 0; }), 59},
        BadReply{"RootDispersion16s", Faulty([](SntpPacket& p) { p.root_dispersion = 16 << 16; }), 59},
        BadReply{"RootDelay40s", Faulty([](SntpPacket& p) { p.root_delay = 40 << 16; }), 59},
        // A local clock just after its start: LI 0, but a root distance a little above 3 s.
        BadReply{"RootDispersionJustAbove3s",
                 Faulty([](SntpPacket& p) { p.root_dispersion = (3 << 16) + 0x200; }), 59},
        BadReply{"ReferenceASecondAfterTransmit",
                 Faulty([](SntpPacket& p) { p.reference = p.transmit + (standin::NtpTimestamp{1} << 32); }),
                 59},
        // Received a day before it was sent: the round trip comes out a day below zero.
        BadReply{"ReceiveADayBeforeTransmit",
                 Faulty([](SntpPacket& p) { p.receive -= standin::NtpTimestamp{86400} << 32; }), 59},
        BadReply{"Unsynchronized", Faulty(KissOfDeath(0)), 59},
        BadReply{"KissInit", Faulty(KissOfDeath(KissCode("INIT"))), 59},
        BadReply{"KissDeny", Faulty(KissOfDeath(KissCode("DENY"))), 65},
        BadReply{"KissRstr", Faulty(KissOfDeath(KissCode("RSTR"))), 65},
        BadReply{"KissRate", Faulty(KissOfDeath(KissCode("RATE"))), 54},
        // Dates no workstation's clock takes: nothing set, not the time without its date.
        BadReply{"Year1970", At(0), 59}, BadReply{"Year1979", At(300000000), 59},  // 1979-07-05
        BadReply{"Year2080", At(3487000000), 59},                                  // 2080-06-30
        BadReply{"Year2100", At(4118000000), 59},  // 2100-06-30, which the era rule reads as 1964
        // Not answers to our request: dropped, and the budget runs out.
        BadReply{"Short47Bytes", Faulty([](SntpPacket&) {}, 47), 121},
        BadReply{"WrongOrigin", Faulty([](SntpPacket& p) { p.origin ^= 0x100; }), 121},
        BadReply{"WrongPort", Faulty([](SntpPacket&) {}, standin::kSntpPacketSize, true), 121},
        BadReply{"KissDenyWithWrongOrigin", Faulty([](SntpPacket& p) {
                   KissOfDeath(KissCode("DENY"))(p);
                   p.origin = 0;
                 }),
                 121},
        BadReply{"KissRateFromWrongPort",
                 Faulty(KissOfDeath(KissCode("RATE")), standin::kSntpPacketSize, true), 121},
        BadReply{"Silent", [](const SntpPacket&, int64_t) { return std::vector<ResponderDatagram>{}; }, 121}),
    [](const ::testing::TestParamInfo<BadReply>& info) { return std::string(info.param.name); });

class QueldrapAgainstResponder : public QueldrapTest {};

TEST_F(QueldrapAgainstResponder, SpoofedRepliesBeforeAGoodOneAreIgnored) {
  // Far from the host's time, from kWrongOffset and from the spoofs' extra day, so the final clock
  // tells which of them it was set from.
  constexpr int64_t kServerOffset = 42'250 * kMs;
  SntpResponder responder([](const SntpPacket& request, int64_t received_ns) {
    // The spoofs carry a time a day off: had one been taken, the clock would show it.
    SntpPacket wrong_origin = GoodReply(request, received_ns + 86400 * kSecond);
    // Only the lowest bit differs and the packet comes from the right port, so nothing but a full
    // comparison of the origin rejects it.
    wrong_origin.origin ^= 1;
    // The reverse case: the origin is right, and only the sending port gives it away.
    const SntpPacket other_port = GoodReply(request, received_ns + 86400 * kSecond);
    return std::vector<ResponderDatagram>{{Wire(wrong_origin)},
                                          {Wire(other_port), true},
                                          {Wire(GoodReply(request, received_ns + kServerOffset))}};
  });
  ASSERT_TRUE(responder.ok());
  ClockFile clock(kWrongOffset);
  const ProgramRun run = RunQueldrap(clock, {.hosts = Hosts("timesrv", responder.port())});
  EXPECT_EQ(run.out, TimeSetOutput("\\\\TIMESRV")) << run.err;
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(ClockSetFromServer(clock, kServerOffset, run, true, TakenDuring(responder, run)));
  // A spoof must not make the program send again: the one request stays open until the good reply.
  EXPECT_EQ(responder.requests().size(), 1u);
}

TEST_F(QueldrapAgainstResponder, AcceptedVariantsOfAGoodReply) {
  struct Case {
    const char* name;
    ResponderScript script;
  } cases[] = {
      {"extension fields after the header", Faulty([](SntpPacket&) {}, 48 + 28)},
      {"version 3", Faulty([](SntpPacket& p) { p.version = 3; })},
      {"reference 0 (orphan mode)", Faulty([](SntpPacket& p) { p.reference = 0; })},
      {"stratum 15 with a leap second ahead", Faulty([](SntpPacket& p) {
         p.stratum = 15;
         p.leap = 1;
       })},
  };
  for (const Case& c : cases) {
    SntpResponder responder(c.script);
    ASSERT_TRUE(responder.ok());
    ClockFile clock(kWrongOffset);
    // Unaligned runs skip the wait for a whole second. The check below must be told so, since its
    // bound then allows for the dropped fraction.
    const ProgramRun run = RunQueldrap(clock, {.hosts = Hosts("timesrv", responder.port()), .align = false});
    EXPECT_EQ(run.out, TimeSetOutput("\\\\TIMESRV")) << c.name << ": " << run.err;
    // Unaligned, the driver's hundredths of 0 leave the clock up to a second behind.
    EXPECT_TRUE(ClockSetFromServer(clock, 0, run, false, TakenDuring(responder, run))) << c.name;
  }
}

TEST_F(QueldrapAgainstResponder, RequestCarriesOnlyARandomNonceFromAnEphemeralPort) {
  SntpResponder responder(Exact(0));
  ASSERT_TRUE(responder.ok());
  // Two runs, because a single nonce cannot be told from a constant.
  for (int i = 0; i < 2; ++i) {
    ClockFile clock(kWrongOffset);
    const ProgramRun run = RunQueldrap(clock, {.hosts = Hosts("timesrv", responder.port()), .align = false});
    ASSERT_EQ(run.out, TimeSetOutput("\\\\TIMESRV")) << run.err;
  }
  const std::vector<SntpResponder::Request> requests = responder.requests();
  // An assertion that stops the test, since both elements are indexed below.
  ASSERT_EQ(requests.size(), 2u);
  SntpPacket first, second;
  for (const SntpResponder::Request& r : requests) {
    ASSERT_EQ(r.bytes.size(), 48u);
    EXPECT_EQ(r.bytes[0], 0x23);  // leap 0, version 4, mode 3
    // Bytes 1 to 39 are everything between the first byte and the transmit timestamp, which fills
    // bytes 40 to 47 and holds the nonce.
    for (size_t i = 1; i < 40; ++i) EXPECT_EQ(r.bytes[i], 0) << "byte " << i;
    EXPECT_GE(r.client_port, 1024);
  }
  ASSERT_TRUE(standin::DecodeSntpPacket(requests[0].bytes.data(), 48, &first));
  ASSERT_TRUE(standin::DecodeSntpPacket(requests[1].bytes.data(), 48, &second));
  EXPECT_NE(first.transmit, 0u);
  EXPECT_NE(first.transmit, second.transmit);
  // Read as a time, the nonce is not the local clock. A random value lands within a day of it once in
  // 25000, so only both landing there (once in 6e8) counts as the clock sent.
  const int64_t now = standin::HostRealtimeNs();
  const auto far_from_now = [now](standin::NtpTimestamp t) {
    // A day to either side is 172800 s of the 2^32 s an NTP timestamp spans, about 1 in 24855;
    // squared, that is the 6e8 above.
    return std::llabs(standin::NtpToUnixNs(t, now) - now) > 86400 * kSecond;
  };
  EXPECT_TRUE(far_from_now(first.transmit) || far_from_now(second.transmit));
}

TEST_F(QueldrapAgainstResponder, LostRequestIsRetriedWithinTheBudget) {
  // Declared before the responder, whose script holds a reference to it, so that it is destroyed
  // after the responder.
  std::atomic<int> seen{0};
  SntpResponder responder([&seen](const SntpPacket& request, int64_t received_ns) {
    // The count is read before it is raised: the first request sees 0 and gets nothing, the second
    // sees 1 and is answered.
    if (seen++ == 0) return std::vector<ResponderDatagram>{};
    return std::vector<ResponderDatagram>{{Wire(GoodReply(request, received_ns))}};
  });
  ASSERT_TRUE(responder.ok());
  ClockFile clock(kWrongOffset);
  const ProgramRun run = RunQueldrap(clock, {.hosts = Hosts("timesrv", responder.port())});
  EXPECT_EQ(run.out, TimeSetOutput("\\\\TIMESRV")) << run.err;
  // Both requests count here: the first one taken sets how far behind the clock may be, the last
  // one how far ahead.
  EXPECT_TRUE(ClockSetFromServer(clock, 0, run, true, TakenDuring(responder, run)));
  const std::vector<SntpResponder::Request> requests = responder.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Bytes 40 to 47 are the transmit timestamp, so the retry must carry a nonce of its own rather
  // than repeat the first packet.
  EXPECT_NE(std::vector<uint8_t>(requests[0].bytes.begin() + 40, requests[0].bytes.end()),
            std::vector<uint8_t>(requests[1].bytes.begin() + 40, requests[1].bytes.end()));
}

// 2036-02-07 06:28:16 UTC, where the NTP seconds wrap to 0.
constexpr int64_t kWrap = 2085978496 * kSecond;

// The start is in Unix nanoseconds, not NTP time; the test turns it into an offset from the host's
// clock.
struct EraCase {
  const char* name;
  int64_t server_start_ns;  // the server's time when the test starts
  bool align;
};

void PrintTo(const EraCase& c, std::ostream* os) {
  *os << c.name;
}

class QueldrapEra : public QueldrapTest, public ::testing::WithParamInterface<EraCase> {};

TEST_P(QueldrapEra, ServerTimeAcrossTheNtpWrapSetsTheClock) {
  // The server's clock runs on from this moment. Starting 700 ms before the wrap, an aligned run
  // whose request arrives in time has the wrap itself as its next whole second, so request and
  // setting fall on different sides of it.
  const int64_t offset = GetParam().server_start_ns - standin::HostRealtimeNs();
  SntpResponder responder(Exact(offset));
  ASSERT_TRUE(responder.ok());
  ClockFile clock(kWrongOffset);
  const ProgramRun run =
      RunQueldrap(clock, {.hosts = Hosts("timesrv", responder.port()), .align = GetParam().align});
  EXPECT_EQ(run.out, TimeSetOutput("\\\\TIMESRV")) << run.err;
  EXPECT_TRUE(ClockSetFromServer(clock, offset, run, GetParam().align, TakenDuring(responder, run)));
}

// In1999 starts at 23:59:59 UTC on 31 December, with NTP seconds of 3155673599, well before the
// wrap. In2040 has 2222164800 - 2085978496 = 136186304, counted anew after it. The same 32-bit
// field must therefore be read in two eras.
INSTANTIATE_TEST_SUITE_P(Times, QueldrapEra,
                         ::testing::Values(EraCase{"JustBeforeTheWrap", kWrap - 700 * kMs, true},
                                           EraCase{"JustBeforeTheWrapUnaligned", kWrap - 300 * kMs, false},
                                           EraCase{"JustAfterTheWrap", kWrap + 300 * kMs, true},
                                           EraCase{"JustAfterTheWrapUnaligned", kWrap + 300 * kMs, false},
                                           EraCase{"In2040", 2222164800 * kSecond + 400 * kMs, true},
                                           EraCase{"In1999", 946684799 * kSecond, true}),
                         [](const ::testing::TestParamInfo<EraCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace testing_support
