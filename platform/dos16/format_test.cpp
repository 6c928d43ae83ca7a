/*
 * Runs dos16::Format into a string and compares the text with the host's snprintf or with a
 * literal.
 */
#include "dos16/format.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>

#include <string>

namespace {

std::string Formatted(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  dos16::Format([&](char c) { text.push_back(c); }, format, args);
  va_end(args);
  return text;
}

// %d and %s as the C library prints them, the whole range of int.
TEST(FormatTest, LikeTheCLibrary) {
  // INT_MIN has no positive counterpart in int, so it shows that the magnitude is taken in
  // unsigned arithmetic.
  const int numbers[] = {0,         1,         -1,    9,       10,      2351,       -2351,
                         INT16_MIN, INT16_MAX, 65535, INT_MIN, INT_MAX, INT_MIN + 1};
  for (int n : numbers) {
    char expected[64];
    snprintf(expected, sizeof expected, "\nError %d Trying to get the Time from %s\n", n, "\\\\SRV\x81");
    EXPECT_EQ(Formatted("\nError %d Trying to get the Time from %s\n", n, "\\\\SRV\x81"), expected) << n;
  }
  EXPECT_EQ(Formatted("%s|%s|100%%", "", "x"), "|x|100%");
}

TEST(FormatTest, OtherConversionsAsTheyStand) {
  // An unknown conversion consumes no argument, so the 5 goes unread; the % at the very end is
  // still written.
  EXPECT_EQ(Formatted("%x %u %", 5), "%x %u %");
}

}  // namespace
