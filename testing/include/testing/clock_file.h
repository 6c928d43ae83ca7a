// A virtual workstation clock in a file of its own, for running the programs without touching the host's.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

#include "testing/process.h"

namespace testing_support {

class ClockFile {
 public:
  // The workstation starts `offset_ns` away from the host's clock.
  explicit ClockFile(int64_t offset_ns);
  const std::string& path() const { return path_; }
  // The file's bytes, to show that a failed run left it alone.
  std::string Content() const { return ReadFile(path_); }
  // The offset it holds now; nullopt when the file is malformed.
  std::optional<int64_t> OffsetNs() const;

 private:
  TempDir dir_;
  std::string path_;
};

}  // namespace testing_support
