#include "zone.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gateway {

namespace {

// Where the C library finds the zone when TZ does not name one.
std::string ZoneOfFile(const char* localtime_path) {
  char target[4096];
  const ssize_t n = readlink(localtime_path, target, sizeof target - 1);
  if (n > 0) {
    const std::string link(target, static_cast<size_t>(n));
    constexpr char kZoneInfo[] = "zoneinfo/";
    const size_t at = link.rfind(kZoneInfo);
    return at == std::string::npos ? link : link.substr(at + sizeof kZoneInfo - 1);
  }
  struct stat info {};
  if (stat(localtime_path, &info) == 0) return std::string("that of ") + localtime_path;
  return std::string("UTC (no TZ, no ") + localtime_path + ")";
}

}  // namespace

std::string DescribeZone(const char* tz, const char* localtime_path, time_t now) {
  std::string name;
  if (tz == nullptr) {
    name = ZoneOfFile(localtime_path);
  } else if (*tz == '\0') {
    name = "UTC, as TZ is empty";
  } else {
    // A leading colon only says "a file of the zone database".
    name = tz[0] == ':' && tz[1] != '\0' ? tz + 1 : tz;
  }
  tm local{};
  if (localtime_r(&now, &local) == nullptr) return name;
  const long offset_minutes = local.tm_gmtoff / 60;
  const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char offset[32];
  snprintf(offset, sizeof offset, "UTC%c%02ld:%02ld", offset_minutes < 0 ? '-' : '+', magnitude / 60,
           magnitude % 60);
  return name + " (" + (local.tm_zone != nullptr ? local.tm_zone : "?") + ", " + offset + ")";
}

}  // namespace gateway
