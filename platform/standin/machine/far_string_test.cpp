#include "standin/far_string.h"

#include <gtest/gtest.h>

namespace {

TEST(FarStringTest, TheTerminatorMustLieInsideTheBlockAndTheLimit) {
  const char text[] = "abc\0d$";
  machine::Mapping map(text, 6);                          // "abc", NUL, "d$": the block ends at the "$"
  EXPECT_EQ(standin::ReadFarString(map.At(), 4), "abc");  // NUL as the last byte allowed
  EXPECT_EQ(standin::ReadFarString(map.At(), 3), std::nullopt);  // one byte short of it
  EXPECT_EQ(standin::ReadFarString(map.At(1), 100), "bc");
  EXPECT_EQ(standin::ReadFarString(map.At(4), 100), std::nullopt);  // "d$" ends with the block
  EXPECT_EQ(standin::ReadFarString(map.At(4), 100, '$'), "d");
  EXPECT_EQ(standin::ReadFarString(map.At(3), 1), "");
  EXPECT_EQ(standin::ReadFarString(machine::FarPtr{}, 100), std::nullopt);
}

}  // namespace
