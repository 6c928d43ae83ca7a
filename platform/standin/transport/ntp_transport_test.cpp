#include "standin/ntp_transport.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "standin/host_clock.h"
#include "testing/holding_server.h"
#include "testing/sntp_responder.h"

namespace standin {
namespace {

// A clock that reads 0 once, for the deadline, and 1 ms ever after: a budget of 1 ms is spent before the
// first address is asked.
int clock_reads = 0;
int64_t BudgetSpentAtOnce() {
  return clock_reads++ == 0 ? 0 : 1'000'000;
}

// A budget that the lookup of the server's addresses uses up leaves no address asked: that is no answer
// within the budget, not a host without network software.
TEST(NtpTransport, BudgetSpentBeforeAnyAddressIsAskedIsNoAnswer) {
  testing_support::SntpResponder responder([](const SntpPacket& request, int64_t received_ns) {
    return std::vector<testing_support::ResponderDatagram>{
        {testing_support::Wire(testing_support::GoodReply(request, received_ns))}};
  });
  ASSERT_TRUE(responder.ok());
  Settings settings;
  settings.timeout_ms = 1;
  settings.hosts = {HostEntry{"timesrv", "127.0.0.1", responder.port()}};
  clock_reads = 0;
  NtpTransport transport(settings, BudgetSpentAtOnce);
  TimeOfDayInfo reply;
  EXPECT_EQ(transport.RequestTimeOfDay("timesrv", &reply), kTransportNoAnswer);
  EXPECT_TRUE(responder.requests().empty());
}

// A well-formed answer with a date no workstation's clock takes is a bad answer, and no reply is written.
TEST(NtpTransport, AnswerOutsideTheClocksYearsIsABadAnswer) {
  for (const int64_t unix_s : {int64_t{0}, int64_t{300000000}, int64_t{3487000000}}) {  // 1970, 1979, 2080
    testing_support::SntpResponder responder([unix_s](const SntpPacket& request, int64_t) {
      return std::vector<testing_support::ResponderDatagram>{
          {testing_support::Wire(testing_support::GoodReply(request, unix_s * kNsPerSecond))}};
    });
    ASSERT_TRUE(responder.ok());
    Settings settings;
    settings.align = false;
    settings.hosts = {HostEntry{"timesrv", "127.0.0.1", responder.port()}};
    NtpTransport transport(settings);
    TimeOfDayInfo reply;
    memset(&reply, 0xEE, sizeof reply);
    EXPECT_EQ(transport.RequestTimeOfDay("timesrv", &reply), kTransportBadAnswer) << unix_s;
    for (uint8_t b : reply.bytes) EXPECT_EQ(b, 0xEE) << unix_s;
    EXPECT_EQ(responder.requests().size(), 1u) << unix_s;
  }
}

// What a transport run in a child process answered, and when the test had the answer.
struct ChildAnswer {
  uint16_t error = 0xFFFF;  // no answer came
  TimeOfDayFields fields{};
  int64_t read_ns = 0;  // host time
};

template <typename Body>
ChildAnswer AnswerFromChild(Body body) {
  ChildAnswer answer;
  int result[2];
  if (pipe(result) != 0) return answer;
  const pid_t pid = fork();
  if (pid == 0) {
    close(result[0]);
    TimeOfDayInfo reply{};
    const uint16_t error = body(&reply);
    uint8_t message[sizeof error + sizeof reply];
    memcpy(message, &error, sizeof error);
    memcpy(message + sizeof error, &reply, sizeof reply);
    _exit(write(result[1], message, sizeof message) == static_cast<ssize_t>(sizeof message) ? 0 : 1);
  }
  close(result[1]);
  uint8_t message[sizeof(uint16_t) + sizeof(TimeOfDayInfo)];
  size_t got = 0;
  while (pid > 0 && got < sizeof message) {
    const ssize_t n = read(result[0], message + got, sizeof message - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  const bool complete = got == sizeof message;
  answer.read_ns = HostRealtimeNs();
  close(result[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  if (!complete) ADD_FAILURE() << "no answer from the child: " << got << " bytes, wait status " << status;
  if (!complete) return answer;
  TimeOfDayInfo reply;
  memcpy(&answer.error, message, sizeof answer.error);
  memcpy(&reply, message + sizeof answer.error, sizeof reply);
  answer.fields = DecodeTimeOfDay(reply);
  return answer;
}

ChildAnswer AskHeldUp(const testing_support::HoldingServer& server, uint32_t timeout_ms, bool align = false) {
  Settings settings;
  settings.timeout_ms = timeout_ms;
  settings.align = align;
  settings.hosts = {HostEntry{"timesrv", "127.0.0.1", server.port()}};
  return AnswerFromChild([&](TimeOfDayInfo* reply) {
    NtpTransport transport(settings);
    return transport.RequestTimeOfDay("timesrv", reply);
  });
}

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kServerOffset = 3600 * kNsPerSecond;

// The time handed back lies between the moment the held-up client went on and the moment the test had
// it, each with a quarter of the hold to spare for a busy machine.
void ExpectServerTimeAsItWentOn(const ChildAnswer& answer, const testing_support::HoldingServer& server,
                                int64_t server_offset, int64_t hold) {
  const int64_t handed_back =
      int64_t{answer.fields.elapsed_seconds} * kNsPerSecond + int64_t{answer.fields.milliseconds} * kMs;
  const int64_t error_low = handed_back - server_offset - server.resumed_ns();
  const int64_t error_high = handed_back - server_offset - answer.read_ns;
  ::testing::Test::RecordProperty("time_error_ms", static_cast<int>(error_low / kMs));
  EXPECT_GT(error_low, -hold / 4) << error_low / kMs << " ms";
  EXPECT_LT(error_high, hold / 4) << error_high / kMs << " ms";
}

// A reply that waits in the socket while the process is held up arrived when the kernel stamped it: the
// time handed back is the server's, not one behind by half the hold.
TEST(NtpTransport, ReplyReadLateWithinTheBudgetCountsFromItsArrival) {
  constexpr int64_t kHold = 1000 * kMs;
  testing_support::HoldingServer server(kServerOffset, kHold);
  ASSERT_TRUE(server.ok());
  const ChildAnswer answer = AskHeldUp(server, 3000);
  ASSERT_TRUE(server.held());
  ASSERT_EQ(answer.error, 0);
  // A reply counted from its read is half the hold behind.
  ExpectServerTimeAsItWentOn(answer, server, kServerOffset, kHold);
}

// A reply that could only be read past the budget is not trusted, whenever it arrived.
TEST(NtpTransport, ReplyReadPastTheBudgetIsNoAnswer) {
  testing_support::HoldingServer server(kServerOffset, 1200 * kMs);
  ASSERT_TRUE(server.ok());
  const ChildAnswer answer = AskHeldUp(server, 500);
  ASSERT_TRUE(server.held());
  EXPECT_EQ(answer.error, kTransportNoAnswer);
}

// A client held up while it waits for the server's whole second hands back the time when it goes on, not
// the second it slept past.
TEST(NtpTransport, HeldUpWhileAligningHandsBackTheTimeItGoesOnAt) {
  constexpr int64_t kHold = 1500 * kMs;
  constexpr int64_t kStopAfter = 100 * kMs;
  // The server's time 400 ms past a whole second when it answers, so that the client waits 600 ms for
  // the next one and is stopped in that wait.
  const int64_t now = HostRealtimeNs();
  const int64_t offset = kServerOffset + ((kNsPerSecond + 400 * kMs - now % kNsPerSecond) % kNsPerSecond);
  testing_support::HoldingServer server(offset, kHold, kStopAfter);
  ASSERT_TRUE(server.ok());
  const ChildAnswer answer = AskHeldUp(server, 3000, /*align=*/true);
  ASSERT_TRUE(server.held());
  ASSERT_EQ(answer.error, 0);
  EXPECT_EQ(answer.fields.milliseconds, 0);
  // The second slept past is most of the hold behind.
  ExpectServerTimeAsItWentOn(answer, server, offset, kHold);
}

// A socket the host will not make is reported by its cause, not as a workstation without network software.
TEST(NtpTransport, NoDescriptorLeftIsItsOwnError) {
  Settings settings;
  settings.hosts = {HostEntry{"timesrv", "127.0.0.1", 9}};
  const ChildAnswer answer = AnswerFromChild([&](TimeOfDayInfo* reply) {
    NtpTransport transport(settings);
    // Every descriptor but the result pipe's taken: the transport's socket cannot be made. They are given
    // back before the transport goes, since a sanitizer's checks of it want descriptors of their own.
    const rlimit few{64, 64};
    setrlimit(RLIMIT_NOFILE, &few);
    std::vector<int> taken;
    taken.reserve(few.rlim_cur);
    for (int fd = dup(0); fd >= 0; fd = dup(0)) taken.push_back(fd);
    const uint16_t error = transport.RequestTimeOfDay("timesrv", reply);
    for (int fd : taken) close(fd);
    return error;
  });
  EXPECT_EQ(answer.error, kTransportOutOfDescriptors);
}

}  // namespace
}  // namespace standin
