// The virtual clock's file: one short line, the workstation's offset from the host clock in nanoseconds.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

namespace standin {

// Offsets beyond this many nanoseconds (about 126 years) either way are refused: the workstation's time,
// the host's time plus the offset, then stays well inside 64 bits for any host time before the year 2100.
inline constexpr int64_t kMaxClockOffsetNs = 4'000'000'000'000'000'000;
// Longer than any line that holds an offset in range; a file that reaches it is no clock file.
inline constexpr size_t kMaxClockFileBytes = 32;

// The offset a file's whole content holds: an optional "-", decimal digits, an optional line feed, nothing
// else, and within kMaxClockOffsetNs. False otherwise.
bool ParseClockLine(std::string_view content, int64_t* offset_ns);

// The text of the file for an offset.
std::string ClockLine(int64_t offset_ns);

// Reads the file at `path` without blocking and reads at most kMaxClockFileBytes of it. A missing file is
// offset 0. False, with the reason in *why, when it is not a regular file (a FIFO, a device, a folder), it
// cannot be read, its name is too long for the host, or its content is no clock line.
bool ReadClockFile(const std::string& path, int64_t* offset_ns, std::string* why);

// Replaces the file's content with the line for `offset_ns` so that it is never seen half-written, even
// after a crash: a new temporary beside the file (created exclusively, never through a link), written,
// flushed to disk, renamed over the file, and the folder flushed. A symbolic link is followed to the file it
// names, which is replaced there. False, with the file as it was and the reason in *why (the failing step
// and the host's word for its error), when any step fails or the file has become something other than a
// regular file.
bool WriteClockFile(const std::string& path, int64_t offset_ns, std::string* why = nullptr);

}  // namespace standin
