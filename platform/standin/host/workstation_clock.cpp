#include "standin/workstation_clock.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include "standin/clock_file.h"
#include "standin/host_clock.h"

namespace standin {
namespace {

class HostClock : public WorkstationClock {
 public:
  int64_t NowNs() override { return HostRealtimeNs(); }
  bool SetNs(int64_t utc_ns) override {
    timespec ts{static_cast<time_t>(FloorSeconds(utc_ns)),
                static_cast<long>(utc_ns - FloorSeconds(utc_ns) * kNsPerSecond)};
    const bool set = clock_settime(CLOCK_REALTIME, &ts) == 0;
    refusal_ = set ? "" : std::string("the host's system clock: ") + strerror(errno);
    return set;
  }
};

// The workstation runs at the host clock's rate, shifted by an offset kept in a file.
class VirtualClock : public WorkstationClock {
 public:
  VirtualClock(std::string path, int64_t offset) : path_(std::move(path)), offset_(offset) {}
  // The offset is within kMaxClockOffsetNs, so the sum cannot overflow for any host time before 2100;
  // a host clock beyond that still gives a defined, if useless, answer.
  int64_t NowNs() override {
    int64_t now = 0;
    if (__builtin_add_overflow(HostRealtimeNs(), offset_, &now)) return offset_ < 0 ? INT64_MIN : INT64_MAX;
    return now;
  }
  bool SetNs(int64_t utc_ns) override {
    int64_t offset = 0;
    if (__builtin_sub_overflow(utc_ns, HostRealtimeNs(), &offset) || offset > kMaxClockOffsetNs ||
        offset < -kMaxClockOffsetNs) {
      refusal_ = path_ + " cannot hold a time that far from the host's (about 126 years either way)";
      return false;
    }
    std::string why;
    if (!WriteClockFile(path_, offset, &why)) {
      refusal_ = path_ + " " + why;
      return false;
    }
    refusal_.clear();
    offset_ = offset;
    return true;
  }

 private:
  std::string path_;
  int64_t offset_;
};

}  // namespace

std::optional<int64_t> ReadClockOffset(const std::string& path) {
  int64_t offset = 0;
  std::string why;
  if (!ReadClockFile(path, &offset, &why)) return std::nullopt;
  return offset;
}

std::unique_ptr<WorkstationClock> HostSystemClock() {
  return std::make_unique<HostClock>();
}

std::unique_ptr<WorkstationClock> OpenVirtualClock(const std::string& path, std::string* why) {
  int64_t offset = 0;
  if (!ReadClockFile(path, &offset, why)) return nullptr;
  return std::make_unique<VirtualClock>(path, offset);
}

}  // namespace standin
