#include "log_limit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gateway {
namespace {

constexpr int64_t kMs = 1000000;

struct Bench {
  int64_t now = 1000 * kMs;
  std::vector<std::string> written;
  LogLimiter log{[this](const std::string& line) { written.push_back(line); }, [this] { return now; }};
};

TEST(LogLimiter, WritesTheFirstLinesOfASecondAndCountsTheRestInOneLine) {
  Bench bench;
  for (int i = 0; i < 1000; ++i) {
    bench.log.Log(LogTopic::kDamaged, "damaged " + std::to_string(i));
    bench.now += kMs / 2;
  }
  // 500 ms in: five lines out, the rest held, their count due when the second is over.
  ASSERT_EQ(bench.written.size(), LogLimiter::kLinesPerSecond);
  EXPECT_EQ(bench.written.back(), "damaged 4");
  EXPECT_EQ(bench.log.SummaryDueMs(), 500);
  bench.log.Tick();
  EXPECT_EQ(bench.written.size(), LogLimiter::kLinesPerSecond);

  bench.now += 500 * kMs;
  EXPECT_EQ(bench.log.SummaryDueMs(), 0);
  bench.log.Tick();
  ASSERT_EQ(bench.written.size(), LogLimiter::kLinesPerSecond + 1);
  EXPECT_EQ(bench.written.back(), "995 more damaged requests in the last 1.0 s");
  EXPECT_EQ(bench.log.SummaryDueMs(), -1);

  // The next line opens a second of its own.
  bench.log.Log(LogTopic::kDamaged, "after");
  EXPECT_EQ(bench.written.back(), "after");
}

TEST(LogLimiter, ACountWrittenLateSaysHowLongItCoversAndTheNextLineWritesItFirst) {
  Bench bench;
  for (int i = 0; i < 8; ++i) bench.log.Log(LogTopic::kConnection, "connected");
  bench.now += 3200 * kMs;  // the loop was waiting for a server meanwhile
  bench.log.Log(LogTopic::kConnection, "connected");
  const std::vector<std::string> tail(bench.written.end() - 2, bench.written.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"3 more connections in the last 3.2 s", "connected"}));
}

TEST(LogLimiter, TopicsAreCountedApartAndEventsAlwaysWritten) {
  Bench bench;
  for (int i = 0; i < 100; ++i) {
    bench.log.Log(LogTopic::kBadRequest, "bad");
    bench.log.Log(LogTopic::kLineEnd, "closed");
    bench.log.Log(LogTopic::kEvent, "event");
  }
  size_t bad = 0, closed = 0, events = 0;
  for (const std::string& line : bench.written) {
    bad += line == "bad";
    closed += line == "closed";
    events += line == "event";
  }
  EXPECT_EQ(bad, LogLimiter::kLinesPerSecond);
  EXPECT_EQ(closed, LogLimiter::kLinesPerSecond);
  EXPECT_EQ(events, 100u);

  // At the end every count is written at once, however little of its second has passed.
  bench.now += 10 * kMs;
  bench.log.Flush();
  const std::vector<std::string> tail(bench.written.end() - 2, bench.written.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"95 more bad requests in the last 0.0 s",
                                            "95 more line ends in the last 0.0 s"}));
  EXPECT_EQ(bench.log.SummaryDueMs(), -1);
}

TEST(LogLimiter, LinesSpreadOverSecondsAreAllWritten) {
  Bench bench;
  for (int i = 0; i < 20; ++i) {
    bench.log.Log(LogTopic::kAnswer, "answer");
    bench.now += 250 * kMs;  // four a second: under the limit
  }
  EXPECT_EQ(bench.written.size(), 20u);
  EXPECT_EQ(bench.log.SummaryDueMs(), -1);
}

}  // namespace
}  // namespace gateway
