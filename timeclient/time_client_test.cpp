#include "timeclient/time_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/address_space.h"
#include "testing/replies.h"

namespace {

// What the fakes behind the two outward calls saw, and what they answer.
struct Fakes {
  int remote_calls = 0;
  int clock_calls = 0;
  std::string server;
  uint16_t length = 0;
  uint16_t remote_result = 0;
  uint16_t clock_result = 0;
  TimeOfDayInfo reply{};
  DateTimeFields clock_fields{};
};
Fakes fakes;

uint16_t FakeRemote(machine::FarPtr server, machine::FarPtr buffer, uint16_t length) {
  ++fakes.remote_calls;
  fakes.server.clear();
  // Reads the name through the far pointer up to its terminator, so the mapping made by the client
  // is exercised too.
  for (machine::FarPtr p = server; machine::PeekByte(p) != 0; p = p + 1)
    fakes.server.push_back(static_cast<char>(machine::PeekByte(p)));
  fakes.length = length;
  // A failing call leaves the buffer untouched.
  if (fakes.remote_result != 0) return fakes.remote_result;
  uint8_t* out = machine::ResolveWrite(buffer, length);
  // Any nonzero value would do: a buffer that cannot be resolved then shows up as a failed remote
  // call, status 2.
  if (out == nullptr) return 0xDEAD;
  for (uint16_t i = 0; i < length; ++i) out[i] = fakes.reply.bytes[i];
  return 0;
}

uint16_t FakeClock(const DATETIME* record) {
  ++fakes.clock_calls;
  // Decoded during the call because the record is a local of the client and is gone once it
  // returns.
  fakes.clock_fields = DecodeDateTime(*record);
  return fakes.clock_result;
}

struct Outcome {
  int status;
  std::string out;
};

Outcome RunClient(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  const int status =
      TimeClientMain(static_cast<int>(args.size()), argv.data(), {FakeRemote, FakeClock, "QUELDRAP"});
  return {status, ::testing::internal::GetCapturedStdout()};
}

class TimeClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes = Fakes{};
    EncodeTimeOfDay(testing_support::ReplyAt(2026, 12, 31, 23, 59, 59), &fakes.reply);
  }
  // Checked after every test, so a mapping left behind on a success or failure path is caught.
  void TearDown() override { EXPECT_EQ(standin::MappedBlockCount(), 0); }
};

TEST_F(TimeClientTest, NoServerNameIsUsageAndNothingElse) {
  const Outcome o = RunClient({"queldrap"});
  EXPECT_EQ(o.out, "\nTime Server Name Must be Specified\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(fakes.remote_calls, 0);
  EXPECT_EQ(fakes.clock_calls, 0);
}

TEST_F(TimeClientTest, SuccessCallsThenSetsThenReports) {
  // Only the first argument after the program name is used; the extra two must change nothing.
  const Outcome o = RunClient({"queldrap", "timesrv", "ignored", "too"});
  EXPECT_EQ(o.out, "\nCalling \\\\TIMESRV\n\nTime Set\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(fakes.server, "\\\\TIMESRV");
  EXPECT_EQ(fakes.length, 21);
  ASSERT_EQ(fakes.clock_calls, 1);
  const DateTimeFields& f = fakes.clock_fields;
  EXPECT_EQ(f.hours, 23);
  EXPECT_EQ(f.minutes, 59);
  EXPECT_EQ(f.seconds, 59);
  EXPECT_EQ(f.hundredths, 0);
  EXPECT_EQ(f.day, 31);
  EXPECT_EQ(f.month, 12);
  EXPECT_EQ(f.year, 2026);
  EXPECT_EQ(f.timezone, -1);
  EXPECT_EQ(f.weekday, 4);  // 2026-12-31 is a Thursday
}

TEST_F(TimeClientTest, RemoteFailureIsReportedAndTheReplyIsNotRead) {
  fakes.remote_result = 2106;
  const Outcome o = RunClient({"queldrap", "timesrv"});
  EXPECT_EQ(o.out, "\nCalling \\\\TIMESRV\n\nError 2106 Trying to get the Time from \\\\TIMESRV\n");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(fakes.clock_calls, 0);
}

TEST_F(TimeClientTest, ErrorNumbersPrintAsSigned16Bit) {
  // As a signed 16-bit value 0xFFFF is -1, where an unsigned print would give 65535.
  fakes.remote_result = 0xFFFF;
  EXPECT_EQ(RunClient({"q", "s"}).out, "\nCalling \\\\S\n\nError -1 Trying to get the Time from \\\\S\n");
}

TEST_F(TimeClientTest, ClockFailureKeepsTheBlankBeforeTheComma) {
  fakes.clock_result = 1;
  const Outcome o = RunClient({"queldrap", "timesrv"});
  EXPECT_EQ(o.out, "\nCalling \\\\TIMESRV\n\nTime And Date Not Set , error 1\n");
  EXPECT_EQ(o.status, 3);
}

TEST_F(TimeClientTest, NameFormation) {
  // A single leading backslash already suppresses the prefix, so "\one" keeps just one. An empty
  // argument counts as given and yields the bare prefix.
  struct Case {
    std::string argument, name;
  } const cases[] = {
      {"timesrv", "\\\\TIMESRV"},
      {"\\\\Timesrv", "\\\\TIMESRV"},
      {"\\one", "\\ONE"},
      {"/slash", "\\\\/SLASH"},
      {"caf\x82\xe9x", "\\\\CAF\x82\xe9X"},  // bytes from 0x80 up are not upper-cased
      {"", "\\\\"},
      {"a-b_c.1", "\\\\A-B_C.1"},
  };
  for (const Case& c : cases) {
    // Stops each case after the remote call, since only the name matters here.
    fakes.remote_result = 53;
    const Outcome o = RunClient({"queldrap", c.argument});
    EXPECT_EQ(fakes.server, c.name) << c.argument;
    // The 10 covers the leading newline, the eight characters of "Calling " and the closing
    // newline.
    EXPECT_EQ(o.out.substr(0, 10 + c.name.size()), "\nCalling " + c.name + "\n") << c.argument;
  }
}

TEST_F(TimeClientTest, LongestNameFitsAndOneMoreIsRefused) {
  EXPECT_EQ(RunClient({"q", std::string(19, 'a')}).status, 0);
  EXPECT_EQ(fakes.server, "\\\\" + std::string(19, 'A'));
  // With its own backslash no prefix is added: 1 + 20 is again 21.
  EXPECT_EQ(RunClient({"q", "\\" + std::string(20, 'a')}).status, 0);

  // The two accepted runs above have already raised the count.
  fakes.remote_calls = 0;
  // The first two both come to 22 characters, one past the limit, with and without the added
  // prefix.
  for (const std::string& arg : {std::string(20, 'a'), "\\" + std::string(21, 'a'), std::string(300, 'x')}) {
    const Outcome o = RunClient({"q", arg});
    EXPECT_EQ(o.out, "\nTime Server Name Too Long\n");
    EXPECT_EQ(o.status, 4);
  }
  EXPECT_EQ(fakes.remote_calls, 0);
}

TEST_F(TimeClientTest, SlashQuestionMarkAloneIsTheUsageOnOneScreen) {
  const Outcome o = RunClient({"q", "/?", "timesrv"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(fakes.remote_calls, 0);
  EXPECT_EQ(fakes.clock_calls, 0);
  EXPECT_EQ(o.out.rfind("\nUsage: QUELDRAP server\n", 0), 0u) << o.out;
  // An 80-column line would wrap on a DOS screen, and the usage must not scroll off a 25-line one.
  int lines = 0;
  for (size_t start = 0, end; (end = o.out.find('\n', start)) != std::string::npos; start = end + 1, ++lines)
    EXPECT_LT(end - start, 80u) << o.out.substr(start, end - start);
  EXPECT_LE(lines, 23);
}

TEST_F(TimeClientTest, OnlyTheExactSlashQuestionMarkIsTheUsage) {
  for (const char* argument : {"/?x", "?", "/", "\\/?"}) {
    fakes.remote_result = 2351;
    const Outcome o = RunClient({"q", argument});
    EXPECT_EQ(o.status, 2) << argument;
    EXPECT_EQ(o.out.find("Usage"), std::string::npos) << argument;
  }
  EXPECT_EQ(fakes.remote_calls, 4);
}

}  // namespace
