// Time-of-day replies for tests: the fields the main routine reads, everything else zero.
#pragma once

#include <stdint.h>

#include "machine/records.h"

namespace testing_support {

inline TimeOfDayFields ReplyAt(uint16_t year, uint8_t month, uint8_t day, uint8_t hours, uint8_t minutes = 0,
                               uint8_t seconds = 0) {
  TimeOfDayFields f{};
  f.year = year;
  f.month = month;
  f.day = day;
  f.hours = hours;
  f.minutes = minutes;
  f.seconds = seconds;
  return f;
}

}  // namespace testing_support
