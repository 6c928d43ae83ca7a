// queldra as a user runs it: against the tests' own responder, and the runs that end before any traffic.
#include <gtest/gtest.h>

#include <cmath>

#include "queldra_e2e.h"
#include "standin/host_clock.h"
#include "standin/settings.h"
#include "standin/sntp.h"
#include "terminal.h"
#include "testing/sntp_responder.h"

namespace testing_support {
namespace {

// A server whose clock runs `offset_ns` from the host's.
ResponderScript Exact(int64_t offset_ns) {
  return [offset_ns](const standin::SntpPacket& request, int64_t received_ns) {
    return std::vector<ResponderDatagram>{{Wire(GoodReply(request, received_ns + offset_ns))}};
  };
}

TEST_F(QueldraTest, ServerFarFromNowSetsItsTime) {
  const int64_t offset = 2887704000 * kSecond - standin::HostRealtimeNs();  // 2061-07-04 12:00 UTC
  SntpResponder responder(Exact(offset));
  ASSERT_TRUE(responder.ok());
  ClockFile clock(kWrongOffset);
  const ProgramRun run = RunQueldra(clock, {.hosts = Hosts("timesrv", responder.port())});
  EXPECT_EQ(run.out, TimeSetOutput("\\\\TIMESRV")) << run.err;
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(ClockSetFromServer(clock, offset, run, true, TakenDuring(responder, run)));
  EXPECT_EQ(responder.requests().size(), 1u);
}

// DOS sets the time before the date: an answer whose date DOS cannot take must set neither.
TEST_F(QueldraTest, AnswerOutsideTheClocksYearsSetsNothing) {
  for (const int64_t unix_s : {int64_t{300000000}, int64_t{3487000000}}) {  // 1979-07-05, 2080-06-30
    SntpResponder responder([unix_s](const standin::SntpPacket& request, int64_t) {
      return std::vector<ResponderDatagram>{{Wire(GoodReply(request, unix_s * kSecond))}};
    });
    ASSERT_TRUE(responder.ok());
    ClockFile clock(kWrongOffset);
    const std::string before = clock.Content();
    const ProgramRun run = RunQueldra(clock, {.hosts = Hosts("timesrv", responder.port())});
    EXPECT_EQ(run.out, ErrorOutput(59, "\\\\TIMESRV")) << unix_s << run.err;
    EXPECT_EQ(clock.Content(), before) << unix_s;
  }
}

TEST_F(QueldraTest, ServerNameAsWrittenWithSlashesAndShareReachesTheServer) {
  SntpResponder responder(Exact(0));
  ASSERT_TRUE(responder.ok());
  // The driver puts no prefix before a leading backslash, so the name goes on as the user wrote it.
  for (const char* argument : {"\\/timesrv", "\\\\timesrv\\share\\.."}) {
    ClockFile clock(kWrongOffset);
    const ProgramRun run =
        RunQueldra(clock, {.argument = argument, .hosts = Hosts("timesrv", responder.port())});
    std::string server = argument;
    for (char& c : server) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(run.out, TimeSetOutput(server)) << run.err;
    EXPECT_TRUE(ClockSetFromServer(clock, 0, run, true, TakenDuring(responder, run))) << argument;
  }
  EXPECT_EQ(responder.requests().size(), 2u);
}

// None of these sends anything: the responder stands ready under every name and counts.
TEST_F(QueldraTest, RefusalsBeforeAnyTraffic) {
  SntpResponder responder(Exact(0));
  ASSERT_TRUE(responder.ok());
  const std::string hosts = Hosts("wksta", responder.port()) + "," + Hosts("timesrv", responder.port()) +
                            "," + Hosts("srv", responder.port());
  struct Case {
    QueldraRun run;
    std::string out;
    int exit_status;
  } const cases[] = {
      {{.argument = "wksta", .hosts = hosts}, ErrorOutput(2106, "\\\\WKSTA"), 2},
      {{.argument = "timesrv", .hosts = hosts, .redirector = false}, ErrorOutput(2138, "\\\\TIMESRV"), 2},
      {{.argument = "\\\\srv\\share", .hosts = hosts}, ErrorOutput(2351, "\\\\SRV\\SHARE"), 2},
      {{.argument = "timesrv", .hosts = hosts, .dos_version = "3.05"}, kDosRefusal, 1},
      {{.argument = "", .hosts = hosts, .dos_version = "10.0"}, kDosRefusal, 1},
  };
  for (const Case& c : cases) {
    ClockFile clock(kWrongOffset);
    const std::string before = clock.Content();
    QueldraRun run = c.run;
    const ProgramRun result = RunQueldra(clock, run);
    EXPECT_EQ(result.out, c.out) << c.run.argument;
    EXPECT_EQ(result.err, "") << c.run.argument;
    EXPECT_EQ(result.exit_status, c.exit_status) << c.run.argument;
    EXPECT_EQ(clock.Content(), before) << c.run.argument;
  }
  EXPECT_TRUE(responder.requests().empty());
}

TEST_F(QueldraTest, RefusedVersionComesBeforeTheUsageLine) {
  ClockFile clock(0);
  ProgramOptions options;
  options.env = {{"QUELDRA_CLOCK", clock.path()}, {"QUELDRA_DOS_VERSION", "3.05"}};
  const ProgramRun run = RunProgram(BuiltProgram("queldra"), options);
  EXPECT_EQ(run.out, kDosRefusal);
  EXPECT_EQ(run.exit_status, 1);
  options.env = {{"QUELDRA_CLOCK", clock.path()}, {"QUELDRA_DOS_VERSION", "3.10"}};
  const ProgramRun accepted = RunProgram(BuiltProgram("queldra"), options);
  EXPECT_EQ(accepted.out, "\nTime Server Name Must be Specified\n");
  EXPECT_EQ(accepted.exit_status, 1);
}

TEST_F(QueldraTest, WorkstationNameDefaultsToTheHostName) {
  ClockFile clock(kWrongOffset);
  const std::string own = standin::DefaultComputerName();
  const ProgramRun run = RunQueldra(clock, {.argument = own, .computer = ""});
  EXPECT_EQ(run.out, ErrorOutput(2106, "\\\\" + own)) << run.err;
}

// The DOS program's messages reach a terminal as they are printed too, the Calling line before the answer.
TEST_F(QueldraTest, CallingLineIsOnTheTerminalDuringTheCall) {
  ExpectCallingLineOnTheTerminalDuringTheCall("queldra");
}

}  // namespace
}  // namespace testing_support
