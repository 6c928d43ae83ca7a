// The local time rule of a POSIX TZ string ("CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT", "<+0545>-5:45",
// "UTC0"), as the host's C library reads one that names no zone file: parsed once into a fixed record,
// then asked for the offset from UTC at any instant. DOS keeps local time; NTP gives UTC.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "protocol/civil.h"

namespace protocol {

// When daylight saving time starts or ends, in local time then in force.
struct ZoneChange {
  enum class Kind : uint8_t {
    kJulian,        // "Jn": day 1 to 365, February 29 never counted
    kDayOfYear,     // "n": day 0 to 365, February 29 counted in leap years
    kMonthWeekDay,  // "Mm.w.d": weekday d (0 Sunday) of week w (1 to 5, 5 the last) of month m
  };
  Kind kind;
  uint8_t month, week, weekday;
  uint16_t day;
  int32_t time;  // seconds after local midnight, -167 to 167 hours (default 02:00:00)
};

struct ZoneRule {
  int32_t standard_offset;  // seconds east of UTC (the TZ string writes them west: "EST5" is -18000)
  int32_t daylight_offset;  // seconds east of UTC while daylight saving time is in force
  bool has_daylight;
  ZoneChange start, end;  // daylight saving time starts, ends
};

inline constexpr size_t kMaxZoneText = 128;

// Parses `text` (`length` bytes, no terminator needed). A zone without a rule for its daylight saving time
// ("EST5EDT") takes the United States' rule since 2007 (M3.2.0,M11.1.0, at 02:00 local time), as the zone
// file of that name on a Linux host has it, and sets *dates_implied. "[" and "]" may stand for a quoted
// name's "<" and ">" ("[+0545]-5:45"), and "UTC" or "GMT" alone, in any case, is UTC. False for anything
// else: a name shorter than 3 characters, an offset beyond 24 hours or a change beyond 167, a day out of
// range, a text longer than kMaxZoneText, trailing bytes; *rule is then left as it was.
bool ParseZone(const char* text, size_t length, ZoneRule* rule, bool* dates_implied = nullptr);

// The rule for UTC.
ZoneRule UtcZone();

struct LocalTime {
  CivilFields civil;
  int32_t utc_offset;  // seconds east of UTC in force at that instant
  bool daylight;
};

// Seconds since 1970 of `change` in `year`, read as if local time were UTC.
int64_t LocalChangeTime(const ZoneChange& change, int32_t year);

// Offset in force at `unix_seconds` (UTC): the year's changes are taken in the UTC year of the instant.
int32_t ZoneOffsetAt(const ZoneRule& rule, int64_t unix_seconds, bool* daylight = nullptr);
LocalTime ToLocalTime(const ZoneRule& rule, int64_t unix_seconds);

// The first instant (UTC) after `unix_seconds` at which the offset changes, into *change; false for a zone
// whose offset never does.
bool NextZoneChange(const ZoneRule& rule, int64_t unix_seconds, int64_t* change);

}  // namespace protocol
