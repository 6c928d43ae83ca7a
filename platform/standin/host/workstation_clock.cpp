#include "standin/workstation_clock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <fstream>

#include "standin/host_clock.h"

namespace standin {
namespace {

class HostClock : public WorkstationClock {
 public:
  int64_t NowNs() override { return HostRealtimeNs(); }
  bool SetNs(int64_t utc_ns) override {
    timespec ts{static_cast<time_t>(FloorSeconds(utc_ns)),
                static_cast<long>(utc_ns - FloorSeconds(utc_ns) * kNsPerSecond)};
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
  }
};

// The workstation runs at the host clock's rate, shifted by an offset kept in a file.
class VirtualClock : public WorkstationClock {
 public:
  VirtualClock(std::string path, int64_t offset) : path_(std::move(path)), offset_(offset) {}
  int64_t NowNs() override { return HostRealtimeNs() + offset_; }
  bool SetNs(int64_t utc_ns) override {
    const int64_t offset = utc_ns - HostRealtimeNs();
    if (!WriteOffset(offset)) return false;
    offset_ = offset;
    return true;
  }

 private:
  // Written to a temporary file beside it and renamed over it, so a reader never sees half a line. No
  // fsync: it would double the run time of a program that sets the clock once, and the rename already
  // replaces the whole line at once.
  bool WriteOffset(int64_t offset) {
    const std::string temporary = path_ + ".tmp" + std::to_string(getpid());
    const std::string line = std::to_string(offset) + "\n";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), path_.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
  }

  std::string path_;
  int64_t offset_;
};

}  // namespace

std::optional<int64_t> ReadClockOffset(const std::string& path) {
  std::ifstream in(path);
  if (!in) return errno == ENOENT ? std::optional<int64_t>(0) : std::nullopt;
  std::string line, extra;
  std::getline(in, line);
  if (std::getline(in, extra) && !extra.empty()) return std::nullopt;
  int64_t offset = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), offset);
  if (ec != std::errc() || end != line.data() + line.size() || line.empty()) return std::nullopt;
  return offset;
}

std::unique_ptr<WorkstationClock> HostSystemClock() {
  return std::make_unique<HostClock>();
}

std::unique_ptr<WorkstationClock> OpenVirtualClock(const std::string& path) {
  std::optional<int64_t> offset = ReadClockOffset(path);
  if (!offset) return nullptr;
  return std::make_unique<VirtualClock>(path, *offset);
}

}  // namespace standin
