// The gateway's log, kept to a few lines a second whatever a peer sends: for each topic a peer can repeat
// at will, the first lines of a second are written as they come and the rest are counted and told in one
// line once the second is over.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

namespace gateway {

enum class LogTopic : uint8_t {
  kEvent,       // the gateway's own start, stop and failures: always written
  kAnswer,      // a request asked of a server
  kBadRequest,  // a request refused without asking (no line speed or no usable name)
  kDamaged,     // a request whose CRC did not match
  kIgnored,     // a frame of another kind
  kConnection,  // a connection taken or waiting, a device served again or refused
  kLineEnd,     // a line closed, broken, or given up
};
inline constexpr size_t kLogTopics = 7;

class LogLimiter {
 public:
  using Writer = std::function<void(const std::string& line)>;
  using Clock = std::function<int64_t()>;  // nanoseconds, never going back

  // Lines written per topic in each second before the rest are only counted.
  static constexpr uint32_t kLinesPerSecond = 5;

  LogLimiter(Writer write, Clock clock) : write_(std::move(write)), clock_(std::move(clock)) {}

  void Log(LogTopic topic, const std::string& line);
  // Writes the count of each topic whose second is over with lines held back.
  void Tick();
  // Milliseconds until Tick has a count to write (0: now), or -1 while nothing is held back.
  int SummaryDueMs() const;
  // Writes every count held back, as at the end.
  void Flush();

 private:
  struct Second {
    int64_t start_ns = 0;
    uint32_t written = 0;
    uint64_t held = 0;
  };
  void Summarize(size_t topic, int64_t now_ns);

  Writer write_;
  Clock clock_;
  Second seconds_[kLogTopics];
};

}  // namespace gateway
