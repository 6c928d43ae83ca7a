#include "protocol/slip.h"

#include <gtest/gtest.h>

#include <vector>

namespace protocol {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const Bytes& data) {
  // Room for 64 bytes that each need an escape, plus the two ENDs.
  uint8_t out[2 * 64 + 2];
  const size_t n = SlipEncode(data.data(), data.size(), out, sizeof out);
  return Bytes(out, out + n);
}

struct Seen {
  std::vector<Bytes> frames;
  int dropped = 0;
};

Seen Decode(const Bytes& line, size_t capacity) {
  // The extra byte also keeps the vector from being empty when the capacity is 0.
  std::vector<uint8_t> buffer(capacity + 1, 0xEE);  // one guard byte past the capacity
  SlipDecoder decoder(buffer.data(), capacity);
  Seen seen;
  for (uint8_t b : line) {
    const SlipDecoder::Event e = decoder.Push(b);
    // The frame has to be copied out now: the next Push clears the size, and later data overwrites
    // the buffer from its start.
    if (e == SlipDecoder::Event::kFrame)
      seen.frames.emplace_back(decoder.data(), decoder.data() + decoder.size());
    if (e == SlipDecoder::Event::kDropped) ++seen.dropped;
    EXPECT_EQ(buffer[capacity], 0xEE) << "written past the buffer";
  }
  return seen;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// 0xDC and 0xDD pass unchanged when they are data, as they have a special meaning only after ESC.
TEST(SlipEncode, EscapesEndAndEscBetweenTwoEnds) {
  EXPECT_EQ(Encode({1, 0xC0, 2, 0xDB, 0xDC, 0xDD}),
            (Bytes{0xC0, 1, 0xDB, 0xDC, 2, 0xDB, 0xDD, 0xDC, 0xDD, 0xC0}));
  EXPECT_EQ(Encode({}), (Bytes{0xC0, 0xC0}));
}

TEST(SlipEncode, RefusesWhatDoesNotFitTheBuffer) {
  const Bytes data = {0xC0, 0xC0, 0xC0};  // 2 + 2 * 3 bytes encoded
  uint8_t out[9];
  // The encoder may fill part of the buffer before it refuses. With capacity 7 the END and two
  // escaped bytes take 5; the third needs 2 and the final END 1, but only 2 are left.
  for (size_t capacity = 0; capacity < 8; ++capacity) {
    out[capacity] = 0x55;
    EXPECT_EQ(SlipEncode(data.data(), data.size(), out, capacity), 0u) << capacity;
    EXPECT_EQ(out[capacity], 0x55) << "written past " << capacity;
  }
  EXPECT_EQ(SlipEncode(data.data(), data.size(), out, 8), 8u);
}

// A UART writer that gives up (its deadline passed) ends the frame there: no byte is offered after it.
TEST(SlipEncode, ASinkThatRefusesEndsTheFrame) {
  const Bytes data = {1, 0xC0, 2};
  for (size_t room = 0; room < 6; ++room) {
    Bytes line;
    const bool whole = SlipEncodeTo(data.data(), data.size(), [&](uint8_t b) {
      EXPECT_LE(line.size(), room) << "offered a byte after a refusal";
      if (line.size() == room) {
        line.push_back(0xFF);  // the refusal, marked
        return false;
      }
      line.push_back(b);
      return true;
    });
    EXPECT_FALSE(whole) << room;
    EXPECT_EQ(line.size(), room + 1) << room;
  }
  Bytes line;
  EXPECT_TRUE(SlipEncodeTo(data.data(), data.size(), [&](uint8_t b) { return line.push_back(b), true; }));
  EXPECT_EQ(line, Encode(data));
}

TEST(SlipDecoder, EveryByteValueRoundTrips) {
  Bytes data;
  for (int i = 0; i < 256; ++i) data.push_back(static_cast<uint8_t>(i));
  std::vector<uint8_t> line(2 * data.size() + 2);
  line.resize(SlipEncode(data.data(), data.size(), line.data(), line.size()));
  // A capacity of 256 is exactly the decoded size; escapes take no room in the decoder's buffer.
  const Seen seen = Decode(line, 256);
  ASSERT_EQ(seen.frames.size(), 1u);
  EXPECT_EQ(seen.frames[0], data);
  EXPECT_EQ(seen.dropped, 0);
}

TEST(SlipDecoder, DropsWhatIsDamagedAndKeepsWhatFollows) {
  const Bytes good = Encode({1, 2, 0xC0, 3});
  struct Case {
    const char* name;
    Bytes line;
    size_t capacity;
    // frames counts the good frame too: 7, 7 before its leading END makes one frame and the good
    // one a second. An overlong frame counts as one drop however long it is, since the decoder
    // discards up to the next END.
    int frames, dropped;
  } cases[] = {
      {"noise before the first END is a frame of its own", Concat({{7, 7}, good}), 8, 2, 0},
      {"empty frames are not reported", Concat({{0xC0, 0xC0, 0xC0}, good}), 8, 1, 0},
      {"exactly the buffer", Concat({good, Encode({1, 2, 3, 4, 5, 6, 7, 8})}), 8, 2, 0},
      {"one byte too long: dropped whole", Concat({Encode({1, 2, 3, 4, 5, 6, 7, 8, 9}), good}), 8, 1, 1},
      {"far too long, escapes and all", Concat({Encode(Bytes(60, 0xC0)), good}), 8, 1, 1},
      {"ESC then a plain byte", Concat({{0xC0, 1, 0xDB, 0x41, 2, 0xC0}, good}), 8, 1, 1},
      {"ESC then END", Concat({{0xC0, 1, 0xDB, 0xC0}, good}), 8, 1, 1},
      {"ESC ESC", Concat({{0xC0, 0xDB, 0xDB, 0xDD, 0xC0}, good}), 8, 1, 1},
      {"a frame cut off by nothing but the next END", Concat({{0xC0, 9, 9}, good}), 8, 2, 0},
      {"a buffer of one byte", Concat({Encode({5}), Encode({5, 6})}), 1, 1, 1},
      {"a buffer of none takes no frame", Concat({Encode({5}), good}), 0, 0, 2},
  };
  for (const Case& c : cases) {
    const Seen seen = Decode(c.line, c.capacity);
    EXPECT_EQ(static_cast<int>(seen.frames.size()), c.frames) << c.name;
    EXPECT_EQ(seen.dropped, c.dropped) << c.name;
    // What follows the damage is read as sent.
    if (c.line.size() >= good.size() && Bytes(c.line.end() - good.size(), c.line.end()) == good &&
        c.frames > 0) {
      // Lines that end in some other frame, and the buffer of none, are left out by the condition
      // above.
      EXPECT_EQ(seen.frames.back(), (Bytes{1, 2, 0xC0, 3})) << c.name;
    }
  }
}

TEST(SlipDecoder, ResetForgetsTheFrameBegun) {
  // Reset comes in the middle of an escape with 1 and 2 stored. Were the escape kept, 0xDC would
  // turn into 0xC0; were the fill kept, 1 and 2 would lead the frame.
  uint8_t buffer[8];
  SlipDecoder decoder(buffer, sizeof buffer);
  for (uint8_t b : {0xC0, 1, 2, 0xDB}) decoder.Push(b);
  decoder.Reset();
  for (uint8_t b : {0xDC, 3}) decoder.Push(b);
  ASSERT_EQ(decoder.Push(0xC0), SlipDecoder::Event::kFrame);
  EXPECT_EQ(Bytes(decoder.data(), decoder.data() + decoder.size()), (Bytes{0xDC, 3}));
}

}  // namespace
}  // namespace protocol
