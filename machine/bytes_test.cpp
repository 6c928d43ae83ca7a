#include "machine/bytes.h"

#include <gtest/gtest.h>

namespace {

TEST(BytesTest, RegisterHalves) {
  EXPECT_EQ(HighByte(0x5F44), 0x5F);
  EXPECT_EQ(LowByte(0x5F44), 0x44);
  EXPECT_EQ(WordOf(0x2D, 0x00), 0x2D00);
  EXPECT_EQ(WordOf(0xFF, 0x01), 0xFF01);
}

TEST(BytesTest, SameIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    uint16_t n;
    bool same;
  } const cases[] = {
      {"aux", "AUX", 3, true}, {"Com1", "COM", 3, true}, {"COM1", "AUX", 4, false},
      {"AU", "AUX", 3, false}, {"prn:", "PRN", 3, true}, {"\x81x", "\x9Ax", 2, false},  // 80h up: not folded
      {"", "", 0, true},       {"ab", "AB", 2, true},    {"a[", "A{", 2, false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameIgnoringCase(c.a, c.b, c.n), c.same) << c.a << " " << c.b;
  // A terminator both share ends the comparison: nothing beyond either array is read (the sanitizers see).
  const char shorter[] = "aux";
  EXPECT_TRUE(SameIgnoringCase(shorter, "AUX", 200));
}

}  // namespace
