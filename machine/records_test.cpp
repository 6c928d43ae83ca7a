/*
 * Pins the layout of both records, the conversion from one to the other and the weekday
 * arithmetic. The layout checks compare with literal bytes, so an offset that is wrong in an
 * encoder and its decoder alike still fails. The weekday is tested on known dates and with a month
 * out of range.
 */
#include "machine/records.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordsTest, TimeOfDayLayoutIsLittleEndianAndPacked) {
  TimeOfDayFields f{};
  f.elapsed_seconds = 0x11223344;
  f.milliseconds = 0x55667788;
  f.hours = 1;
  f.minutes = 2;
  f.seconds = 3;
  f.hundredths = 4;
  // A negative zone shows the two's complement form: -60 is FFC4h, so C4h, FFh at offsets 12 and
  // 13.
  f.timezone = -60;
  f.tick_interval = 0x0102;
  f.day = 5;
  f.month = 6;
  f.year = 0x07E2;
  f.weekday = 7;
  TimeOfDayInfo r;
  EncodeTimeOfDay(f, &r);
  const uint8_t expected[21] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 1,    2, 3,
                                4,    0xC4, 0xFF, 0x02, 0x01, 5,    6,    0xE2, 0x07, 7};
  for (int i = 0; i < 21; ++i) EXPECT_EQ(r.bytes[i], expected[i]) << "offset " << i;
  const TimeOfDayFields back = DecodeTimeOfDay(r);
  EXPECT_EQ(back.timezone, -60);
  EXPECT_EQ(back.year, 0x07E2);
  EXPECT_EQ(back.elapsed_seconds, 0x11223344u);
}

TEST(RecordsTest, DateTimeLayoutIsLittleEndianAndPacked) {
  DATETIME d;
  // Zone 300 is 012Ch, so 2Ch, 01h at offsets 8 and 9.
  EncodeDateTime({1, 2, 3, 4, 5, 6, 0x07E2, 300, 6}, &d);
  const uint8_t expected[11] = {1, 2, 3, 4, 5, 6, 0xE2, 0x07, 0x2C, 0x01, 6};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(d.bytes[i], expected[i]) << "offset " << i;
  EncodeDateTime({0, 0, 0, 0, 1, 1, 1980, -60, 2}, &d);
  EXPECT_EQ(d.bytes[8], 0xC4);
  EXPECT_EQ(d.bytes[9], 0xFF);
}

TEST(RecordsTest, FieldCopyTakesSixFieldsAndNothingElse) {
  TimeOfDayInfo reply;
  // The fills stand in the bytes the copy must ignore; if one leaked into the record, at least one
  // pass would miss the expected bytes.
  for (int fill : {0x00, 0xA5, 0xFF}) {
    for (uint8_t& b : reply.bytes) b = static_cast<uint8_t>(fill);
    reply.bytes[8] = 23;
    reply.bytes[9] = 59;
    reply.bytes[10] = 59;
    reply.bytes[16] = 31;
    reply.bytes[17] = 12;
    reply.bytes[18] = 0x34;  // year low byte
    reply.bytes[19] = 0x12;  // year high byte
    const DATETIME d = DateTimeFromReply(reply);
    // Every byte as it lies, not through the decoder: zone -1 is FFh FFh, and 4660-12-31 is a Monday.
    const uint8_t expected[11] = {23, 59, 59, 0, 31, 12, 0x34, 0x12, 0xFF, 0xFF, 1};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(d.bytes[i], expected[i]) << "offset " << i << " fill " << fill;
  }
}

TEST(RecordsTest, WeekdayOfKnownDates) {
  struct Case {
    uint16_t year;
    uint8_t month, day, weekday;
  } const cases[] = {
      {1970, 1, 1, 4}, {2000, 2, 29, 2}, {2036, 2, 7, 4}, {2026, 12, 22, 2}, {1980, 1, 1, 2}, {2100, 3, 1, 1},
  };
  // 2100-03-01 covers a century year without a leap day: 2100 + 525 - 21 + 5 + 2 + 1 = 2612, and
  // 2612 % 7 = 1.
  for (const Case& c : cases)
    EXPECT_EQ(Weekday(c.year, c.month, c.day), c.weekday) << c.year << "-" << +c.month;
}

TEST(RecordsTest, OutOfRangeMonthGivesADefinedWeekday) {
  TimeOfDayInfo reply{};
  // Month 13 lies past the month table, so the weekday must be the fallback 0.
  reply.bytes[17] = 13;
  EXPECT_EQ(DecodeDateTime(DateTimeFromReply(reply)).weekday, 0);
}

}  // namespace
