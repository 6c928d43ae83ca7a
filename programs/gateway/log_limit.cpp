#include "log_limit.h"

#include <stdio.h>

namespace gateway {

namespace {

constexpr int64_t kSecondNs = 1000000000;
constexpr int64_t kMsNs = 1000000;

// What the held-back lines of each topic were about, as the count names them.
constexpr const char* kHeldNames[kLogTopics] = {
    "events",  // not held back
    "requests answered",
    "bad requests",
    "damaged requests",
    "frames of other kinds",
    "connections",
    "line ends",
};

}  // namespace

void LogLimiter::Log(LogTopic topic, const std::string& line) {
  if (topic == LogTopic::kEvent) return write_(line);
  const size_t t = static_cast<size_t>(topic);
  const int64_t now = clock_();
  Second& second = seconds_[t];
  if (second.written == 0 || now - second.start_ns >= kSecondNs) {
    Summarize(t, now);
    second = {now, 0, 0};
  }
  if (second.written < kLinesPerSecond) {
    ++second.written;
    write_(line);
  } else {
    ++second.held;
  }
}

void LogLimiter::Tick() {
  const int64_t now = clock_();
  for (size_t t = 0; t < kLogTopics; ++t) {
    if (seconds_[t].held == 0 || now - seconds_[t].start_ns < kSecondNs) continue;
    Summarize(t, now);
    // The next line starts a second of its own and is written.
    seconds_[t] = {};
  }
}

int LogLimiter::SummaryDueMs() const {
  int64_t due = -1;
  for (const Second& second : seconds_)
    if (second.held > 0 && (due < 0 || second.start_ns + kSecondNs < due)) due = second.start_ns + kSecondNs;
  if (due < 0) return -1;
  const int64_t left = due - clock_();
  return left <= 0 ? 0 : static_cast<int>((left + kMsNs - 1) / kMsNs);
}

void LogLimiter::Flush() {
  const int64_t now = clock_();
  for (size_t t = 0; t < kLogTopics; ++t) {
    Summarize(t, now);
    seconds_[t] = {};
  }
}

void LogLimiter::Summarize(size_t topic, int64_t now_ns) {
  const Second& second = seconds_[topic];
  if (second.held == 0) return;
  // Tenths of a second: a count written late (the loop was waiting for a server) says how long it covers.
  const int64_t tenths = (now_ns - second.start_ns) / (kSecondNs / 10);
  char text[96];
  snprintf(text, sizeof text, "%llu more %s in the last %lld.%lld s",
           static_cast<unsigned long long>(second.held), kHeldNames[topic],
           static_cast<long long>(tenths / 10), static_cast<long long>(tenths % 10));
  write_(text);
}

}  // namespace gateway
