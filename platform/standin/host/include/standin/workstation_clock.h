// The workstation's clock: the host's system clock, or a virtual clock kept as an offset in a file.
#pragma once

#include <stdint.h>

#include <memory>
#include <optional>
#include <string>

namespace standin {

class WorkstationClock {
 public:
  virtual ~WorkstationClock() = default;
  // The workstation's time, nanoseconds since 1970-01-01 00:00 UTC.
  virtual int64_t NowNs() = 0;
  // Sets the workstation's time; false when the clock refuses, and then nothing has changed and refusal()
  // says why.
  virtual bool SetNs(int64_t utc_ns) = 0;
  // Why the last set was refused, in the host's words; empty after a set that succeeded, or none.
  const std::string& refusal() const { return refusal_; }

 protected:
  std::string refusal_;
};

// The host's system clock; setting it needs the privilege to set the time.
std::unique_ptr<WorkstationClock> HostSystemClock();

// A virtual clock in the file at `path` (see clock_file.h: one line, the offset from the host clock in
// nanoseconds; a missing file is offset 0); null with the reason in *why when the file is no clock file.
// Setting it to a time further than kMaxClockOffsetNs from the host's is refused.
std::unique_ptr<WorkstationClock> OpenVirtualClock(const std::string& path, std::string* why);

// Reads the offset of a virtual clock file; a missing file is offset 0, a malformed one nullopt.
std::optional<int64_t> ReadClockOffset(const std::string& path);

}  // namespace standin
