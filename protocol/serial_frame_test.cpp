#include "protocol/serial_frame.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace protocol::serial_link {
namespace {

using Bytes = std::vector<uint8_t>;

// A refused payload gives size 0 and so an empty vector.
Bytes Encode(uint8_t kind, uint8_t sequence, const Bytes& payload) {
  uint8_t out[kMaxFrame];
  const size_t size = EncodeFrame(kind, sequence, payload.data(), payload.size(), out);
  return Bytes(out, out + size);
}

// What one Poll reported. payload stays empty for kBadChecksum, because Poll copies the payload
// only after the CRC matches.
struct Seen {
  FrameReader::Event event;
  uint8_t kind, sequence;
  Bytes payload;
};

// Feeds the bytes one at a time, polling after each as the gateway does.
std::vector<Seen> Read(FrameReader& reader, const Bytes& bytes) {
  std::vector<Seen> seen;
  for (uint8_t b : bytes) {
    reader.Push(b);
    Frame frame;
    // Polls until kNone because one byte can bring several events: a failed CRC drops only the
    // start byte, and what remains may already hold another complete frame.
    for (FrameReader::Event e; (e = reader.Poll(&frame)) != FrameReader::Event::kNone;) {
      Bytes payload;
      if (e == FrameReader::Event::kFrame) payload.assign(frame.payload, frame.payload + frame.length);
      seen.push_back({e, frame.kind, frame.sequence, payload});
    }
  }
  return seen;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// 0x29B1 is the well-known result for these nine digits with polynomial 0x1021, start value 0xFFFF
// and no bit reversal, so it also pins the default start value.
TEST(Crc16, MatchesTheCheckValueOfItsParameters) {
  const std::string text = "123456789";
  EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0x29B1);
}

TEST(EncodeFrame, LaysOutHeaderPayloadAndCrcLowByteFirst) {
  const Bytes frame = Encode(kKindRequest, 7, {0x0C, 0x00, 'T', 'S'});
  ASSERT_EQ(frame.size(), kHeaderSize + 4 + kTrailerSize);
  EXPECT_EQ(frame[0], kFrameStart);
  EXPECT_EQ(frame[1], kKindRequest);
  EXPECT_EQ(frame[2], 7);
  EXPECT_EQ(frame[3], 4);
  // The 7 bytes are kind, sequence, length and the 4 payload bytes. The CRC then stands at 8 and
  // 9, right after the payload.
  const uint16_t crc = Crc16(frame.data() + 1, 7);
  EXPECT_EQ(frame[8], crc & 0xFF);
  EXPECT_EQ(frame[9], crc >> 8);
}

TEST(EncodeFrame, RefusesAPayloadLongerThanTheLengthByte) {
  uint8_t out[kMaxFrame];
  const Bytes payload(kMaxPayload + 1, 'x');
  EXPECT_EQ(EncodeFrame(kKindReply, 0, payload.data(), payload.size(), out), 0u);
}

TEST(EncodeRequest, PutsTheDivisorBeforeTheNameAndRefusesANameTooLongForTheFrame) {
  uint8_t out[kMaxFrame];
  ASSERT_EQ(EncodeRequest(5, 0x0180, "TS", 2, out), kHeaderSize + 4 + kTrailerSize);
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{kFrameStart, kKindRequest, 5, 4, 0x80, 0x01, 'T', 'S'}));
  // The longest name fills the frame to exactly kMaxFrame. One character more is refused before
  // the name is copied, so nothing past it is read.
  const std::string longest(kMaxComputerName, 'N');
  EXPECT_EQ(EncodeRequest(5, 12, longest.data(), longest.size(), out), kMaxFrame);
  EXPECT_EQ(EncodeRequest(5, 12, longest.data(), longest.size() + 1, out), 0u);
}

TEST(EncodeReply, CarriesTheTimeOnlyAfterSuccess) {
  uint8_t out[kMaxFrame];
  ASSERT_EQ(EncodeReply(9, 0x1234, nullptr, out), kHeaderSize + kReplyErrorSize + kTrailerSize);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{kFrameStart, kKindReply, 9, 2, 0x34, 0x12}));
  // The time starts at byte 6, after 4 header bytes and the 2 of the error. Rising values from
  // 0xC0 would show a copy that is shifted or cut short.
  TimeOfDayInfo time;
  for (size_t i = 0; i < sizeof time.bytes; ++i) time.bytes[i] = static_cast<uint8_t>(0xC0 + i);
  ASSERT_EQ(EncodeReply(9, 0, &time, out), kReplyTimeFrame);
  EXPECT_EQ(Bytes(out + 4, out + 6), (Bytes{0, 0}));
  EXPECT_EQ(Bytes(out + 6, out + 6 + sizeof time.bytes), Bytes(time.bytes, time.bytes + sizeof time.bytes));
}

TEST(FrameReader, ReadsFramesOfEveryLengthBackToBack) {
  FrameReader reader;
  // One reader serves the whole loop, so bytes left over from one length would spoil the next. As
  // 37 is odd, the payload pattern repeats only after 256 bytes.
  for (size_t length : {size_t{0}, size_t{1}, kReplyTimeSize, kMaxPayload}) {
    Bytes payload(length);
    for (size_t i = 0; i < length; ++i) payload[i] = static_cast<uint8_t>(i * 37 + 1);
    const Bytes wire = Concat({Encode(kKindReply, 1, payload), Encode(kKindRequest, 2, payload)});
    const std::vector<Seen> seen = Read(reader, wire);
    ASSERT_EQ(seen.size(), 2u) << length;
    EXPECT_EQ(seen[0].event, FrameReader::Event::kFrame);
    EXPECT_EQ(seen[0].kind, kKindReply);
    EXPECT_EQ(seen[0].sequence, 1);
    EXPECT_EQ(seen[0].payload, payload);
    EXPECT_EQ(seen[1].kind, kKindRequest);
    EXPECT_EQ(seen[1].payload, payload);
  }
  // Nothing may be left in the buffer, and no byte of a good frame may have been counted as noise.
  EXPECT_FALSE(reader.Holding());
  EXPECT_EQ(reader.TakeNoiseCount(), 0u);
}

TEST(FrameReader, SkipsNoiseAndCountsIt) {
  FrameReader reader;
  const std::vector<Seen> seen =
      Read(reader, Concat({{0x00, 0xFF, 'T'}, Encode(kKindRequest, 3, {1, 2, 3})}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].event, FrameReader::Event::kFrame);
  // The three bytes before the start byte. Taking the count also clears it, so the second call
  // gives 0.
  EXPECT_EQ(reader.TakeNoiseCount(), 3u);
  EXPECT_EQ(reader.TakeNoiseCount(), 0u);
}

TEST(FrameReader, ReportsADamagedFrameWithItsHeaderAndFindsTheNextOne) {
  // Each byte after the start byte damaged in turn: the CRC catches it, and the good frame behind is read.
  const Bytes good = Encode(kKindRequest, 9, {0x0C, 0x00, 'T', 'I', 'M', 'E'});
  for (size_t at = 1; at < good.size(); ++at) {
    // A changed length moves the end of the frame: 6 ^ 0x10 is 22, which claims 4 + 22 + 2 = 28
    // bytes where the two frames bring only 24, so the reader would go on waiting.
    if (at == 3) continue;  // a damaged length is covered below
    Bytes damaged = good;
    damaged[at] ^= 0x10;
    FrameReader reader;
    const std::vector<Seen> seen = Read(reader, Concat({damaged, good}));
    ASSERT_EQ(seen.size(), 2u) << at;
    EXPECT_EQ(seen[0].event, FrameReader::Event::kBadChecksum) << at;
    // The header is reported as it arrived, damage included, so after kBadChecksum neither kind
    // nor sequence can be relied on.
    EXPECT_EQ(seen[0].kind, damaged[1]);
    EXPECT_EQ(seen[0].sequence, damaged[2]);
    EXPECT_EQ(seen[1].event, FrameReader::Event::kFrame) << at;
    EXPECT_EQ(seen[1].sequence, 9);
  }
}

TEST(FrameReader, AFalseStartByteDoesNotHideTheFrameBehindIt) {
  // The stray start byte makes the real start byte the kind and the real kind the sequence; the false frame
  // fails its CRC and the search resumes right after the stray byte.
  const Bytes good = Encode(kKindRequest, 4, Bytes(40, 'N'));
  // The real sequence, 4, lands where the false frame has its length, so that frame is complete
  // after 4 + 4 + 2 = 10 bytes. Its failure is an event too, which is why only the last event is
  // compared.
  FrameReader reader;
  const std::vector<Seen> seen = Read(reader, Concat({{kFrameStart}, good}));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().event, FrameReader::Event::kFrame);
  EXPECT_EQ(seen.back().sequence, 4);
  EXPECT_EQ(seen.back().payload, Bytes(40, 'N'));
}

TEST(FrameReader, ACutOffFrameIsGivenUpWhenTheLineGoesQuiet) {
  // A frame cut off after its header claims more bytes than ever come; the next request is held behind it
  // until the line is quiet, then found.
  const Bytes cut = {kFrameStart, kKindRequest, 1, 200, 0x0C};
  const Bytes good = Encode(kKindRequest, 2, {0x0C, 0x00, 'A'});
  FrameReader reader;
  // The length 200 claims 206 bytes in all, but only 5 + 9 = 14 have come, so Poll has nothing to
  // report yet.
  EXPECT_TRUE(Read(reader, Concat({cut, good})).empty());
  EXPECT_TRUE(reader.Holding());
  std::vector<Seen> seen;
  // The first Expire drops the false start byte; Poll then skips the other 4 bytes of the cut
  // frame as noise and finds the good one.
  while (reader.Expire()) {
    for (Frame frame; reader.Poll(&frame) == FrameReader::Event::kFrame;)
      seen.push_back({FrameReader::Event::kFrame, frame.kind, frame.sequence, {}});
    if (!seen.empty()) break;
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].sequence, 2);
  // Reading the good frame emptied the buffer, so there is nothing left to give up.
  EXPECT_FALSE(reader.Expire());
}

TEST(FrameReader, StaysInsideItsBufferWhenNotPolled) {
  FrameReader reader;
  // Once kMaxFrame bytes are held, each Push drops the oldest and counts it as noise: 2 *
  // kMaxFrame of them here. The polling below adds its own, hence the lower bound.
  for (size_t i = 0; i < 3 * kMaxFrame; ++i) reader.Push(kFrameStart);
  Frame frame;
  int events = 0;
  while (reader.Poll(&frame) != FrameReader::Event::kNone) ++events;
  EXPECT_GT(events, 0);
  EXPECT_GE(reader.TakeNoiseCount(), 2 * kMaxFrame);
}

}  // namespace
}  // namespace protocol::serial_link

namespace protocol::serial_link {
namespace {

TEST(ReadReply, OnlyAnAnswerToTheRequestAskedIsTaken) {
  TimeOfDayInfo time;
  for (uint8_t i = 0; i < sizeof time.bytes; ++i) time.bytes[i] = static_cast<uint8_t>(0x40 + i);
  uint8_t bytes[kMaxFrame];
  struct Case {
    const char* label;
    uint8_t kind, sequence;
    uint16_t error;
    size_t length;  // of the payload: kReplyErrorSize, or kReplyTimeSize with the time
    bool answers;
  } const cases[] = {
      {"the time", kKindReply, 7, 0, kReplyTimeSize, true},
      {"an error", kKindReply, 7, 59, kReplyErrorSize, true},
      {"another request's time", kKindReply, 8, 0, kReplyTimeSize, false},
      {"another request's error", kKindReply, 6, 59, kReplyErrorSize, false},
      {"a request, not a reply", kKindRequest, 7, 0, kReplyTimeSize, false},
      {"error 0 without the time", kKindReply, 7, 0, kReplyErrorSize, false},
      {"an error with a time", kKindReply, 7, 59, kReplyTimeSize, false},
      {"a length of neither", kKindReply, 7, 59, kReplyErrorSize + 1, false},
  };
  for (const Case& c : cases) {
    uint8_t payload[kReplyTimeSize + 1] = {static_cast<uint8_t>(c.error), static_cast<uint8_t>(c.error >> 8)};
    memcpy(payload + kReplyErrorSize, time.bytes, sizeof time.bytes);
    FrameReader reader;
    const size_t size = EncodeFrame(c.kind, c.sequence, payload, c.length, bytes);
    for (size_t i = 0; i < size; ++i) reader.Push(bytes[i]);
    Frame frame;
    ASSERT_EQ(reader.Poll(&frame), FrameReader::Event::kFrame) << c.label;
    TimeOfDayInfo got = {};
    EXPECT_EQ(ReadReply(frame, 7, &got), c.answers ? int32_t{c.error} : kNotAnAnswer) << c.label;
    const bool time_given = c.answers && c.error == 0;
    EXPECT_EQ(memcmp(got.bytes, time.bytes, sizeof got.bytes) == 0, time_given) << c.label;
  }
}

}  // namespace
}  // namespace protocol::serial_link
