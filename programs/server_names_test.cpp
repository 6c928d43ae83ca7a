// Both programs take the same server names and refuse the same ones: the DOS network client and the
// stand-in OS/2 network entry apply one rule, so no name sets the clock through one program that the
// other refuses with 2351.
#include <gtest/gtest.h>

#include <string>

#include "queldra.h"
#include "queldrap.h"
#include "testing/program_test.h"

namespace {

class ServerNamesTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    Set("QUELDRA_COMPUTERNAME", "WKSTA");
  }
  // What a program prints for `argument`, and whether its transport was asked.
  std::string Outcome(Main main, const char* program, const std::string& argument) {
    FixedTransport transport(ReplyAt(2030, 1, 1, 12));
    Run(main, {program, argument}, &transport);
    return out_ + (transport.asked.empty() ? "" : "(asked " + transport.asked.front() + ")");
  }
};

TEST_F(ServerNamesTest, BothProgramsAgreeOnEveryName) {
  struct Case {
    const char* argument;
    bool accepted;
  } const cases[] = {
      {"TIMESRV", true},
      {"ABCDEFGHIJKLMNO", true},       // fifteen characters
      {"\\\\TIMESRV", true},           // the separators given
      {"timesrv", true},               // lower case
      {"//timesrv", false},            // prefixed all the same: \\//TIMESRV
      {"ABCDEFGHIJKLMNOP", false},     // sixteen
      {"ABCDEFGHIJKLMNOPQRS", false},  // nineteen: fits the program's name buffer, not a computer name
      {"A*B", false},
      {"A?B", false},
      {"A:B", false},
      {"A\x01"
       "B",
       false},
      {"A|B", false},
      {"A<B", false},
      {"\\\\SRV\\SHARE", false},
      {"\\SRV", false},
      {"\\\\\\SRV", false},
  };
  for (const Case& c : cases) {
    const std::string dos = Outcome(QueldraMain, "queldra", c.argument);
    const std::string os2 = Outcome(QueldrapMain, "queldrap", c.argument);
    EXPECT_EQ(dos, os2) << c.argument;
    EXPECT_EQ(os2.find("Error 2351") == std::string::npos, c.accepted) << c.argument << ": " << os2;
    EXPECT_EQ(os2.find("(asked ") != std::string::npos, c.accepted) << c.argument << ": " << os2;
  }
}

}  // namespace
