/*
 * Drives a Gateway with encoded request frames and checks what comes back, with no serial line,
 * socket or server involved. A Bench stands in for the outside: its time source records each
 * question, its sender decodes the reply bytes into frames, and its logger keeps the lines. Tests
 * set the bench's error or its budget of wanted requests first, then feed bytes through Receive
 * and read the recordings. The final test checks the delivery time arithmetic on its own.
 */
#include "gateway.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/bytes.h"

namespace gateway {
namespace {

using Bytes = std::vector<uint8_t>;
using serial_link::Frame;
using serial_link::FrameReader;

Bytes Request(uint8_t sequence, uint16_t divisor, std::string_view name) {
  uint8_t wire[serial_link::kMaxFrame];
  // The encoder returns the number of bytes it wrote, so only that much of the largest-frame
  // buffer is kept.
  return Bytes(wire, wire + serial_link::EncodeRequest(sequence, divisor, name.data(), name.size(), wire));
}

struct Asked {
  std::string computer;
  int64_t delivery_ns;
};

// A gateway whose server answers `error`, recording what it was asked, what went back on the line (decoded
// again) and what was logged.
struct Bench {
  // Read at each question, so a test may set it after the bench is built.
  uint16_t error = 0;
  std::vector<Asked> asked;
  std::vector<Frame> replies;
  std::vector<std::string> log;
  // Decodes the gateway's output. It is separate from the reader inside the gateway, so held
  // request bytes and reply bytes never mix.
  FrameReader line;
  // The lambdas here and below capture this bench's address, so a copied bench would still record
  // into the original; each test builds its own in place.
  Gateway gateway{[this](std::string_view computer, int64_t delivery_ns, TimeOfDayInfo* reply) {
                    asked.push_back({std::string(computer), delivery_ns});
                    if (error == 0)
                      for (size_t i = 0; i < sizeof reply->bytes; ++i)
                        reply->bytes[i] = static_cast<uint8_t>(i + 1);
                    return error;
                  },
                  [this](LogTopic, const std::string& l) { log.push_back(l); }};
  Sender send = [this](const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      line.Push(bytes[i]);
      Frame frame;
      while (line.Poll(&frame) == FrameReader::Event::kFrame) replies.push_back(frame);
    }
  };
  // How many more requests the line wants asked of a server.
  int wanted = 1000;
  // Each call spends one, even when the answer is no: with wanted = 1 the first call says yes and
  // leaves 0, the second says no.
  StillWanted still_wanted = [this] { return wanted-- > 0; };
  bool Receive(const Bytes& bytes) { return gateway.Receive(bytes.data(), bytes.size(), send, still_wanted); }
};

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

uint16_t ErrorOf(const Frame& reply) {
  // The error number is the first two payload bytes, low byte first; the payload must hold at
  // least those two.
  return GetLe16(reply.payload);
}

TEST(Gateway, AnswersARequestWithTheTimeAndTheSameSequence) {
  Bench bench;
  bench.Receive(Request(42, 12, "TIMESRV"));
  // ASSERT rather than EXPECT, as the test must stop here before indexing an empty vector.
  ASSERT_EQ(bench.asked.size(), 1u);
  EXPECT_EQ(bench.asked[0].computer, "TIMESRV");
  EXPECT_EQ(bench.asked[0].delivery_ns, ReplyDeliveryNs(12));
  ASSERT_EQ(bench.replies.size(), 1u);
  const Frame& reply = bench.replies[0];
  EXPECT_EQ(reply.kind, serial_link::kKindReply);
  EXPECT_EQ(reply.sequence, 42);
  ASSERT_EQ(reply.length, serial_link::kReplyTimeSize);
  EXPECT_EQ(ErrorOf(reply), 0);
  // The time follows the two error bytes. The bench filled it with 1, 2, 3 and so on, so a shifted
  // or missing byte shows up.
  for (size_t i = 0; i < sizeof(TimeOfDayInfo); ++i) EXPECT_EQ(reply.payload[2 + i], i + 1);
  ASSERT_EQ(bench.log.size(), 1u);
  // Divisor 12 is 115200 / 12 = 9600 bps.
  EXPECT_NE(bench.log[0].find("#42 TIMESRV at 9600 bps: "), std::string::npos) << bench.log[0];
}

TEST(Gateway, PassesTheTransportsErrorOnWithoutTheTime) {
  Bench bench;
  bench.error = 53;
  bench.Receive(Request(1, 1, "NOSUCH"));
  ASSERT_EQ(bench.replies.size(), 1u);
  EXPECT_EQ(bench.replies[0].length, serial_link::kReplyErrorSize);
  EXPECT_EQ(ErrorOf(bench.replies[0]), 53);
  ASSERT_EQ(bench.log.size(), 1u);
  EXPECT_NE(bench.log[0].find("error 53"), std::string::npos) << bench.log[0];
}

TEST(Gateway, RefusesRequestsWithoutADivisorOrAName) {
  struct Case {
    Bytes wire;
    const char* what;
  };
  // The NUL case passes its length, 8, because a plain C string would end at TIME and be a valid
  // name.
  const Case cases[] = {
      {Request(1, 12, ""), "no name"},
      {Request(2, 0, "TIMESRV"), "divisor 0"},
      {Request(3, 12, "TIME\\SRV"), "a separator"},
      {Request(4, 12, std::string_view("TIME\0SRV", 8)), "a NUL"},
  };
  for (const Case& c : cases) {
    Bench bench;
    bench.Receive(c.wire);
    EXPECT_TRUE(bench.asked.empty()) << c.what;
    ASSERT_EQ(bench.replies.size(), 1u) << c.what;
    EXPECT_EQ(ErrorOf(bench.replies[0]), kGatewayBadRequest) << c.what;
    // Byte 2 of a frame is its sequence number, so even a refused request gets a reply that can be
    // matched to it.
    EXPECT_EQ(bench.replies[0].sequence, c.wire[2]) << c.what;
    EXPECT_EQ(bench.log.size(), 1u) << c.what;
  }
}

TEST(Gateway, AnswersADamagedRequestAndTheGoodOneAfterIt) {
  Bench bench;
  Bytes damaged = Request(7, 12, "TIMESRV");
  // One flipped bit breaks the CRC but leaves the sequence byte alone, which is why the reply can
  // still carry 7.
  damaged[6] ^= 0x01;
  bench.Receive(Joined({damaged, Request(8, 12, "TIMESRV")}));
  ASSERT_EQ(bench.replies.size(), 2u);
  EXPECT_EQ(bench.replies[0].sequence, 7);
  EXPECT_EQ(ErrorOf(bench.replies[0]), kGatewayDamagedRequest);
  EXPECT_EQ(bench.replies[1].sequence, 8);
  EXPECT_EQ(ErrorOf(bench.replies[1]), 0);
  EXPECT_EQ(bench.asked.size(), 1u);
}

TEST(Gateway, SendsNothingForNoiseOrItsOwnRepliesEchoedBack) {
  Bench bench;
  bench.Receive({0x00, 0x41, 0xFF, 0x0D, 0x0A});
  Bench echo;
  echo.Receive(Request(5, 12, "TIMESRV"));
  ASSERT_EQ(echo.replies.size(), 1u);
  uint8_t wire[serial_link::kMaxFrame];
  const Frame& r = echo.replies[0];
  // The bench keeps decoded frames only, so the reply is encoded again to get its wire bytes.
  const size_t size = serial_link::EncodeFrame(r.kind, r.sequence, r.payload, r.length, wire);
  Bytes looped(wire, wire + size);
  Bytes damaged = looped;
  // The kind byte, at index 1, is untouched: a damaged frame that says it is a reply must not draw
  // the damaged-request answer.
  damaged[5] ^= 0x40;
  bench.Receive(looped);
  bench.Receive(damaged);
  EXPECT_TRUE(bench.replies.empty());
  EXPECT_TRUE(bench.asked.empty());
}

TEST(Gateway, ARequestHeldBehindACutOffFrameIsAnsweredWhenTheLineGoesQuiet) {
  Bench bench;
  // The fourth byte announces 250 bytes of payload, far more than follow, so the whole second
  // request is taken as part of the first frame until the quiet line gives that up.
  bench.Receive(
      Joined({{serial_link::kFrameStart, serial_link::kKindRequest, 1, 250}, Request(2, 12, "TIMESRV")}));
  EXPECT_TRUE(bench.replies.empty());
  EXPECT_TRUE(bench.gateway.Holding());
  EXPECT_TRUE(bench.gateway.LineQuiet(bench.send, bench.still_wanted));
  ASSERT_EQ(bench.replies.size(), 1u);
  EXPECT_EQ(bench.replies[0].sequence, 2);
  EXPECT_FALSE(bench.gateway.Holding());
}

TEST(Gateway, AsksNoServerOnceTheLineNoLongerWantsItAndDropsWhatFollows) {
  // The first request is asked and answered; the line then says no (a stop, or the peer gone): the second
  // is not asked, and the third, in the same bytes, is dropped with it, though it needs no server.
  Bench bench;
  bench.wanted = 1;
  EXPECT_FALSE(
      bench.Receive(Joined({Request(1, 12, "TIMESRV"), Request(2, 12, "TIMESRV"), Request(3, 12, "")})));
  ASSERT_EQ(bench.asked.size(), 1u);
  ASSERT_EQ(bench.replies.size(), 1u);
  EXPECT_EQ(bench.replies[0].sequence, 1);
  EXPECT_FALSE(bench.gateway.Holding());

  // The same behind a cut-off frame, given up when the line goes quiet.
  Bench quiet;
  // Zero can be set before Receive because no frame completes there; the first question comes from
  // LineQuiet.
  quiet.wanted = 0;
  quiet.Receive(Joined({{serial_link::kFrameStart, serial_link::kKindRequest, 1, 250},
                        Request(2, 12, "TIMESRV"),
                        Request(3, 12, "")}));
  EXPECT_FALSE(quiet.gateway.LineQuiet(quiet.send, quiet.still_wanted));
  EXPECT_TRUE(quiet.asked.empty());
  EXPECT_TRUE(quiet.replies.empty());
  EXPECT_FALSE(quiet.gateway.Holding());
}

TEST(ReplyDeliveryNs, CountsTheReplyFramesBitsAtTheLinesSpeed) {
  // 29 bytes of 10 bits: 30.2 ms at 9600 bps, 2.5 ms at 115200, plus the millisecond of polling.
  EXPECT_EQ(ReplyDeliveryNs(12), 29 * 10 * 12 * 1000000000LL / 115200 + 1000000);
  // Divisor 1: 290 bits * 1000000000 / 115200 = 2517361.1 ns, cut to a whole number by the integer
  // division.
  EXPECT_EQ(ReplyDeliveryNs(1), 2517361 + 1000000);
}

}  // namespace
}  // namespace gateway
