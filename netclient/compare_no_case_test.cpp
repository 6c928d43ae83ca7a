#include "netclient/compare_no_case.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string a, b;
  int16_t result;
};

TEST(CompareNoCaseTest, Table) {
  const Case cases[] = {
      {"", "", 0},
      {"TIMESRV", "timesrv", 0},
      {"tImEsRv", "TiMeSrV", 0},
      {"SRV1", "srv1", 0},
      {"abc", "abd", -1},
      {"abd", "ABC", 1},
      {"ab", "abc", -1},  // the string that ends first sorts first
      {"abc", "AB", 1},
      {"", "a", -1},
      // Letters are folded to lower case before they are ordered: '[' (5Bh) lies between 'Z' and 'a'.
      {"[", "A", -1},
      {"a", "B", -1},
      // Only ASCII letters fold.
      {"@", "`", -1},
      {"\x81", "\x9A", -1},  // a small and a capital letter of code page 437
      {"\xE0", "\xC0", 1},
      {"x\xC1", "X\xE1", -1},
      // Bytes compare as unsigned.
      {"\x80", "a", 1},
      {"\xFF", "\x7F", 1},
  };
  for (const Case& c : cases) {
    machine::Mapping a(c.a.c_str(), static_cast<uint16_t>(c.a.size() + 1));
    machine::Mapping b(c.b.c_str(), static_cast<uint16_t>(c.b.size() + 1));
    EXPECT_EQ(CompareNoCase(a.At(), b.At()), c.result) << "\"" << c.a << "\" against \"" << c.b << "\"";
  }
}

TEST(CompareNoCaseTest, ReadsNeitherStringPastItsTerminator) {
  // Each string fills its block exactly; a read beyond the NUL would be a protection fault.
  const char a[] = "WKSTA";
  const char b[] = "wksta";
  machine::Mapping am(a, sizeof a), bm(b, sizeof b);
  EXPECT_EQ(CompareNoCase(am.At(), bm.At()), 0);
  const char shorter[] = "WK";
  machine::Mapping sm(shorter, sizeof shorter);
  EXPECT_EQ(CompareNoCase(sm.At(), am.At()), -1);
  EXPECT_EQ(CompareNoCase(am.At(), sm.At()), 1);
}

}  // namespace
