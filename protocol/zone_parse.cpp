// What only a program's start needs of a zone: the TZ string's parser and a rule's next change; apart
// from the rule's reading (zone.cpp), which a resident program keeps.
#include "protocol/zone.h"

namespace protocol {

namespace {

constexpr int32_t kSecondsPerHour = 3600;

class Cursor {
 public:
  Cursor(const char* text, size_t length) : p_(text), end_(text + length) {}
  bool AtEnd() const { return p_ == end_; }
  char Peek() const { return AtEnd() ? '\0' : *p_; }
  bool Take(char c) {
    if (Peek() != c || AtEnd()) return false;
    ++p_;
    return true;
  }
  // An unsigned decimal number of 1 to `max_digits` digits, at most `max`.
  bool Number(uint32_t max, int max_digits, uint32_t* value) {
    uint32_t v = 0;
    int digits = 0;
    while (!AtEnd() && *p_ >= '0' && *p_ <= '9') {
      if (++digits > max_digits) return false;
      v = v * 10 + static_cast<uint32_t>(*p_++ - '0');
    }
    if (digits == 0 || v > max) return false;
    *value = v;
    return true;
  }
  // A zone's name: three or more letters, or "<" three or more letters, digits, "+" and "-" ">". "[" and
  // "]" stand for the angle brackets, which DOS's command line takes for redirections.
  bool Name() {
    size_t count = 0;
    const char close = Take('<') ? '>' : Take('[') ? ']' : '\0';
    if (close != '\0') {
      while (!AtEnd() && IsQuotedNameChar(*p_)) ++p_, ++count;
      return count >= 3 && Take(close);
    }
    while (!AtEnd() && IsLetter(*p_)) ++p_, ++count;
    return count >= 3;
  }
  // hh[:mm[:ss]], hours up to `max_hours`, as seconds.
  bool Clock(uint32_t max_hours, int32_t* seconds) {
    uint32_t hours = 0, minutes = 0, secs = 0;
    if (!Number(max_hours, 3, &hours)) return false;
    if (Take(':')) {
      if (!Number(59, 2, &minutes)) return false;
      if (Take(':') && !Number(59, 2, &secs)) return false;
    }
    *seconds = static_cast<int32_t>(hours * kSecondsPerHour + minutes * 60 + secs);
    return true;
  }
  // [+-]hh[:mm[:ss]].
  bool SignedClock(uint32_t max_hours, int32_t* seconds) {
    const bool negative = Take('-');
    if (!negative) Take('+');
    if (!Clock(max_hours, seconds)) return false;
    if (negative) *seconds = -*seconds;
    return true;
  }

 private:
  static bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool IsQuotedNameChar(char c) {
    return IsLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-';
  }

  const char* p_;
  const char* end_;
};

// ",Jn", ",n" or ",Mm.w.d", then an optional "/time".
bool ParseChange(Cursor& in, ZoneChange* change) {
  uint32_t value = 0;
  if (in.Take('J')) {
    if (!in.Number(365, 3, &value) || value < 1) return false;
    change->kind = ZoneChange::Kind::kJulian;
    change->day = static_cast<uint16_t>(value);
  } else if (in.Take('M')) {
    uint32_t week = 0, weekday = 0;
    if (!in.Number(12, 2, &value) || value < 1 || !in.Take('.') || !in.Number(5, 1, &week) || week < 1 ||
        !in.Take('.') || !in.Number(6, 1, &weekday))
      return false;
    change->kind = ZoneChange::Kind::kMonthWeekDay;
    change->month = static_cast<uint8_t>(value);
    change->week = static_cast<uint8_t>(week);
    change->weekday = static_cast<uint8_t>(weekday);
  } else {
    if (!in.Number(365, 3, &value)) return false;
    change->kind = ZoneChange::Kind::kDayOfYear;
    change->day = static_cast<uint16_t>(value);
  }
  change->time = 2 * kSecondsPerHour;
  if (in.Take('/') && !in.SignedClock(167, &change->time)) return false;
  return true;
}

ZoneChange MonthWeekDay(uint8_t month, uint8_t week, uint8_t weekday) {
  ZoneChange change{};
  change.kind = ZoneChange::Kind::kMonthWeekDay;
  change.month = month;
  change.week = week;
  change.weekday = weekday;
  change.time = 2 * kSecondsPerHour;
  return change;
}

// "UTC" or "GMT" alone, in any case: what users type for UTC, though the TZ form wants an offset.
bool IsUtcName(const char* text, size_t length) {
  if (length != 3) return false;
  char name[3];
  for (size_t i = 0; i < 3; ++i)
    name[i] = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - ('a' - 'A')) : text[i];
  return (name[0] == 'U' && name[1] == 'T' && name[2] == 'C') ||
         (name[0] == 'G' && name[1] == 'M' && name[2] == 'T');
}

}  // namespace

ZoneRule UtcZone() {
  ZoneRule rule{};
  rule.start = rule.end = MonthWeekDay(3, 2, 0);
  return rule;
}

bool ParseZone(const char* text, size_t length, ZoneRule* rule, bool* dates_implied) {
  if (text == nullptr || length > kMaxZoneText) return false;
  if (IsUtcName(text, length)) {
    *rule = UtcZone();
    if (dates_implied != nullptr) *dates_implied = false;
    return true;
  }
  Cursor in(text, length);
  ZoneRule parsed = UtcZone();
  bool implied = false;
  int32_t west = 0;
  // The TZ string counts west of UTC positive; the record keeps seconds east.
  if (!in.Name() || !in.SignedClock(24, &west)) return false;
  parsed.standard_offset = -west;
  parsed.daylight_offset = parsed.standard_offset;
  if (!in.AtEnd()) {
    if (!in.Name()) return false;
    parsed.has_daylight = true;
    parsed.daylight_offset = parsed.standard_offset + kSecondsPerHour;
    const char next = in.Peek();
    if (next == '+' || next == '-' || (next >= '0' && next <= '9')) {
      if (!in.SignedClock(24, &west)) return false;
      parsed.daylight_offset = -west;
    }
    if (in.AtEnd()) {
      parsed.start = MonthWeekDay(3, 2, 0);
      parsed.end = MonthWeekDay(11, 1, 0);
      implied = true;
    } else if (!in.Take(',') || !ParseChange(in, &parsed.start) || !in.Take(',') ||
               !ParseChange(in, &parsed.end)) {
      return false;
    }
  }
  if (!in.AtEnd()) return false;
  *rule = parsed;
  if (dates_implied != nullptr) *dates_implied = implied;
  return true;
}

bool NextZoneChange(const ZoneRule& rule, int64_t unix_seconds, int64_t* change) {
  if (!rule.has_daylight || rule.standard_offset == rule.daylight_offset) return false;
  const int32_t year = CivilFromSeconds(unix_seconds).year;
  bool found = false;
  for (int32_t y = year - 1; y <= year + 1; ++y) {
    // The changes are taken in the UTC year of the instant, so its new year may be one too.
    const int64_t changes[] = {LocalChangeTime(rule.start, y) - rule.standard_offset,
                               LocalChangeTime(rule.end, y) - rule.daylight_offset,
                               static_cast<int64_t>(DaysFromCivil(y + 1, 1, 1)) * kSecondsPerDay};
    for (const int64_t at : changes) {
      // A rule may name a change that keeps the offset (daylight saving time all year).
      if (at <= unix_seconds || (found && at >= *change) ||
          ZoneOffsetAt(rule, at) == ZoneOffsetAt(rule, at - 1))
        continue;
      *change = at;
      found = true;
    }
  }
  return found;
}

}  // namespace protocol
