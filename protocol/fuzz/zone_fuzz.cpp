// Any text as a TZ string: the parser reads only the bytes given (a block of their exact size), and a rule
// it accepts gives, at any instant, its standard or its daylight offset, each whole seconds between 25
// hours west and 26 hours east of UTC (a standard offset of up to a day, and daylight beyond it), and local
// fields that are a real date and time; its next change, when it has one, lies ahead and changes the offset.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "protocol/zone.h"
#include "protocol/zone_text.h"

using namespace protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]);
  memcpy(text.get(), data, size);
  ZoneRule rule{};
  if (!ParseZone(text.get(), size, &rule)) return 0;
  if (size > kMaxZoneText) abort();
  for (int32_t offset : {rule.standard_offset, rule.daylight_offset})
    if (offset < -25 * 3600 || offset > 25 * 3600 + 3600) abort();
  // Instants from 1900 to 2200, spread by the text's own bytes.
  uint64_t mix = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) mix = (mix ^ data[i]) * 1099511628211ull;
  for (int i = 0; i < 64; ++i) {
    mix = mix * 6364136223846793005ull + 1442695040888963407ull;
    const int64_t t = -2208988800 + static_cast<int64_t>((mix >> 11) % 9467000000ull);
    bool daylight = false;
    const int32_t offset = ZoneOffsetAt(rule, t, &daylight);
    if (offset != (daylight ? rule.daylight_offset : rule.standard_offset) ||
        (daylight && !rule.has_daylight))
      abort();
    const LocalTime local = ToLocalTime(rule, t);
    if (local.utc_offset != offset || local.civil.month < 1 || local.civil.month > 12 ||
        local.civil.day < 1 || local.civil.day > DaysInMonth(local.civil.year, local.civil.month) ||
        local.civil.hours > 23 || local.civil.minutes > 59 || local.civil.seconds > 59 ||
        local.civil.weekday > 6)
      abort();
    // The next change lies ahead and does change the offset; its description stays in its buffer.
    int64_t change = 0;
    if (NextZoneChange(rule, t, &change) &&
        (change <= t || ZoneOffsetAt(rule, change) == ZoneOffsetAt(rule, change - 1)))
      abort();
    char description[kZoneTextSize];
    DescribeZone(rule, t, description);
    if (memchr(description, '\0', sizeof description) == nullptr) abort();
  }
  return 0;
}
