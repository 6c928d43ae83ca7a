/*
 * Checks ComputerNameOf on a table of server names with either separator, with and without a
 * share, and with no name to take.
 */
#include "standin/time_transport.h"

#include <gtest/gtest.h>

namespace standin {
namespace {

TEST(ComputerNameOf, TakesTheTextAfterTheTwoSeparatorsUpToTheNext) {
  struct Case {
    const char* server;
    const char* computer;
  } cases[] = {
      {"\\\\TIMESRV", "TIMESRV"},
      {"\\\\TIMESRV\\SHARE", "TIMESRV"},
      {"//TIMESRV/SHARE", "TIMESRV"},
      {"\\/127.0.0.1", "127.0.0.1"},
      {"\\\\::1", "::1"},
      {"\\\\", ""},
      {"\\", ""},
      {"", ""},
      {"\\\\\\X", ""},
  };
  // The input is printed on failure, since the cases share one test.
  for (const Case& c : cases) EXPECT_EQ(ComputerNameOf(c.server), c.computer) << c.server;
}

}  // namespace
}  // namespace standin
