#include "protocol/zone_text.h"

#include "protocol/civil.h"

namespace protocol {
namespace {

class Writer {
 public:
  explicit Writer(char (&out)[kZoneTextSize]) : out_(out) {}
  ~Writer() { out_[n_] = '\0'; }
  void Put(const char* s) {
    while (*s != '\0') Char(*s++);
  }
  void Char(char c) {
    if (n_ < kZoneTextSize - 1) out_[n_++] = c;
  }
  // `value` in `digits` decimal digits, zeros in front.
  void Number(uint32_t value, int digits) {
    char d[10];
    for (int i = digits - 1; i >= 0; --i, value /= 10) d[i] = static_cast<char>('0' + value % 10);
    for (int i = 0; i < digits; ++i) Char(d[i]);
  }
  // "UTC", "UTC+01:00", "UTC-09:30".
  void Offset(int32_t seconds) {
    Put("UTC");
    if (seconds == 0) return;
    Char(seconds < 0 ? '-' : '+');
    const uint32_t magnitude = static_cast<uint32_t>(seconds < 0 ? -seconds : seconds);
    Number(magnitude / 3600, 2);
    Char(':');
    Number(magnitude / 60 % 60, 2);
  }

 private:
  char (&out_)[kZoneTextSize];
  size_t n_ = 0;
};

}  // namespace

void DescribeZone(const ZoneRule& rule, int64_t now, char (&out)[kZoneTextSize]) {
  Writer w(out);
  w.Offset(ZoneOffsetAt(rule, now));
  int64_t change = 0;
  if (!NextZoneChange(rule, now, &change)) {
    w.Put(" all year");
    return;
  }
  w.Put(" now; ");
  w.Offset(ZoneOffsetAt(rule, change));
  const CivilFields at = CivilFromSeconds(change);
  w.Put(" from ");
  w.Number(static_cast<uint32_t>(at.year), 4);
  w.Char('-');
  w.Number(at.month, 2);
  w.Char('-');
  w.Number(at.day, 2);
  w.Char(' ');
  w.Number(at.hours, 2);
  w.Char(':');
  w.Number(at.minutes, 2);
  w.Put(" UTC");
}

}  // namespace protocol
