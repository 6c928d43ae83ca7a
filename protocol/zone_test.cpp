#include "protocol/zone.h"

#include <gtest/gtest.h>
#include <string.h>
#include <time.h>

#include <string>

#include "protocol/time_of_day.h"
#include "testing/scoped_time_zone.h"

namespace protocol {
namespace {

using testing_support::ScopedTimeZone;

ZoneRule Parse(const char* text) {
  ZoneRule rule{};
  EXPECT_TRUE(ParseZone(text, strlen(text), &rule)) << text;
  return rule;
}

// Compares the rule with the host's C library at `t`; false (after a failure) when they differ.
bool SameAsHost(const ZoneRule& rule, const char* zone, int64_t t) {
  const time_t host_t = static_cast<time_t>(t);
  tm host;
  if (localtime_r(&host_t, &host) == nullptr) {
    ADD_FAILURE() << zone << " at " << t << ": localtime_r failed";
    return false;
  }
  const LocalTime local = ToLocalTime(rule, t);
  const bool same = local.utc_offset == host.tm_gmtoff && local.daylight == (host.tm_isdst > 0) &&
                    local.civil.year == host.tm_year + 1900 && local.civil.month == host.tm_mon + 1 &&
                    local.civil.day == host.tm_mday && local.civil.hours == host.tm_hour &&
                    local.civil.minutes == host.tm_min && local.civil.seconds == host.tm_sec &&
                    local.civil.weekday == host.tm_wday;
  EXPECT_TRUE(same) << zone << " at " << t << ": offset " << local.utc_offset << " (host " << host.tm_gmtoff
                    << "), daylight " << local.daylight << " (host " << host.tm_isdst << "), "
                    << local.civil.year << "-" << int{local.civil.month} << "-" << int{local.civil.day} << " "
                    << int{local.civil.hours} << ":" << int{local.civil.minutes} << " (host "
                    << host.tm_year + 1900 << "-" << host.tm_mon + 1 << "-" << host.tm_mday << " "
                    << host.tm_hour << ":" << host.tm_min << ")";
  return same;
}

long HostOffset(int64_t t) {
  const time_t host_t = static_cast<time_t>(t);
  tm host;
  localtime_r(&host_t, &host);
  return host.tm_gmtoff;
}

TEST(ZoneRule, AgreesWithTheHostsCLibrary) {
  struct Case {
    const char* zone;
    int from_year, to_year;
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1970, 2100},
      {"UTC0", 1970, 1975},
      {"<+0545>-5:45", 1970, 1975},
      {"<-0330>3:30", 2030, 2032},
      // A zone file too: the host reads its history, which agrees with the default rule from 2007 on.
      {"EST5EDT", 2007, 2045},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", 2020, 2040},  // south of the equator: spans the new year
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", 2036, 2040},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", 2020, 2030},  // "daylight saving" in winter, an hour behind
      {"<+01>-1<+02>-2:30,M3.5.0/2:30:15,M10.5.0/3", 2024, 2030},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 2024, 2030},    // a change the evening before
      {"<-03>3<-02>,M3.2.0/-26,M11.1.0/49", 2024, 2030},  // more than a day away
      {"JUL3JDT,J60/2,J300/2", 2023, 2030},               // J counts no February 29: day 60 is always March 1
      {"DOY3DDT,59/2,299/2", 2023, 2030},                 // n counts it: day 59 is February 29 in a leap year
      {"EDG3EDT,J1/0,J365/25", 2023, 2030},               // in force the whole year
      {"FIF3FDT,M2.5.4,M12.5.6/23:59:59", 2023, 2030},    // the last Thursday of February, the fifth week
      {"WST-8WDT-9,M1.1.0/0,M12.5.0/24", 2023, 2030},
  };
  for (const Case& c : cases) {
    ScopedTimeZone scoped(c.zone);
    const ZoneRule rule = Parse(c.zone);
    const int64_t from = static_cast<int64_t>(DaysFromCivil(c.from_year, 1, 1)) * kSecondsPerDay - 2 * 86400;
    const int64_t to = static_cast<int64_t>(DaysFromCivil(c.to_year + 1, 1, 1)) * kSecondsPerDay + 2 * 86400;
    constexpr int64_t kStep = 3 * 3600 + 17;
    int transitions = 0;
    for (int64_t t = from; t < to; t += kStep) {
      if (!SameAsHost(rule, c.zone, t)) break;
      int64_t next = 0;
      const bool changes = NextZoneChange(rule, t, &next);
      if (HostOffset(t) == HostOffset(t + kStep)) {
        EXPECT_TRUE(!changes || next > t + kStep) << c.zone << " at " << t << ": a change at " << next;
        continue;
      }
      // A change within the step: found to the second, then both sides of it compared.
      int64_t low = t, high = t + kStep;
      while (high - low > 1) {
        const int64_t middle = low + (high - low) / 2;
        (HostOffset(middle) == HostOffset(t) ? low : high) = middle;
      }
      ++transitions;
      EXPECT_TRUE(changes && next == high)
          << c.zone << " at " << t << ": the change at " << high << ", not " << next;
      if (!SameAsHost(rule, c.zone, high - 1) || !SameAsHost(rule, c.zone, high) ||
          !SameAsHost(rule, c.zone, high + 1))
        break;
    }
    if (rule.has_daylight && strncmp(c.zone, "EDG", 3) != 0) {
      EXPECT_GT(transitions, 0) << c.zone;
    }
  }
}

TEST(ZoneRule, ParsedFields) {
  const ZoneRule cet = Parse("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(cet.standard_offset, 3600);
  EXPECT_EQ(cet.daylight_offset, 7200);
  EXPECT_TRUE(cet.has_daylight);
  EXPECT_EQ(cet.start.kind, ZoneChange::Kind::kMonthWeekDay);
  EXPECT_EQ(cet.start.month, 3);
  EXPECT_EQ(cet.start.week, 5);
  EXPECT_EQ(cet.start.weekday, 0);
  EXPECT_EQ(cet.start.time, 7200);
  EXPECT_EQ(cet.end.month, 10);
  EXPECT_EQ(cet.end.time, 10800);
  const ZoneRule nepal = Parse("<+0545>-5:45");
  EXPECT_EQ(nepal.standard_offset, 5 * 3600 + 45 * 60);
  EXPECT_FALSE(nepal.has_daylight);
  EXPECT_EQ(Parse("EST5EDT").daylight_offset, -4 * 3600);
  EXPECT_EQ(Parse("AAA-5:45:30").standard_offset, 5 * 3600 + 45 * 60 + 30);
  EXPECT_EQ(Parse("AAA+5").standard_offset, -5 * 3600);
  EXPECT_EQ(Parse("AAA24").standard_offset, -24 * 3600);
}

TEST(ZoneRule, RefusesWhatIsNotARule) {
  const char* bad[] = {
      "",
      "EST",                          // no offset
      "UTCX",                         // nor here: only UTC and GMT stand alone
      "[+0545>-5:45",                 // brackets of two kinds
      "UT0",                          // the name needs three letters
      "<+05>",                        //
      "<+5>-5",                       // so does a quoted one
      "<+0545-5:45",                  // no closing bracket
      "CET-1CEST,M3.5.0",             // one change without the other
      "CET-1CEST,M3.5.0,",            //
      "CET-1CEST,M13.5.0,M10.5.0/3",  // month 13
      "CET-1CEST,M0.5.0,M10.5.0/3",   //
      "CET-1CEST,M3.6.0,M10.5.0/3",   // week 6
      "CET-1CEST,M3.0.0,M10.5.0/3",   //
      "CET-1CEST,M3.5.7,M10.5.0/3",   // weekday 7
      "CET-1CEST,M3.5,M10.5.0/3",     //
      "AAA3BBB,J0,J300",              // J counts from 1
      "AAA3BBB,J366,J300",            //
      "AAA3BBB,366,300",              // n up to 365
      "AAA3BBB,J60/168,J300",         // a change more than a week from midnight
      "AAA25",                        // an offset beyond 24 hours
      "AAA5:60",                      // minutes 60
      "AAA5:30:60",                   //
      "AAA5:",                        //
      "CET-1 ",                       // trailing bytes
      "CET-1CEST,M3.5.0,M10.5.0/3x",  //
      ":Europe/Berlin",               // a zone file's name
      "Europe/Berlin",                //
      "CET-1CEST-2-3",                //
      "AAA1234",                      // four digits of hours
  };
  for (const char* text : bad) {
    ZoneRule rule = UtcZone();
    rule.standard_offset = 12345;
    EXPECT_FALSE(ParseZone(text, strlen(text), &rule)) << '"' << text << '"';
    EXPECT_EQ(rule.standard_offset, 12345) << "changed by " << text;
  }
  // The length given bounds the text: no terminator is needed, and nothing after it is read.
  const char cut[] = {'C', 'E', 'T', '-', '1', 'C', 'E', 'S', 'T'};
  ZoneRule rule{};
  EXPECT_TRUE(ParseZone(cut, 5, &rule));
  EXPECT_FALSE(rule.has_daylight);
  EXPECT_FALSE(ParseZone(cut, 4, &rule));
  std::string long_text = "AAA0BBB,M3.5.0/" + std::string(kMaxZoneText, '0');
  EXPECT_FALSE(ParseZone(long_text.data(), long_text.size(), &rule));
}

TEST(ZoneRule, FormsTypedOnDos) {
  const ZoneRule utc = UtcZone();
  for (const char* text : {"UTC", "utc", "GMT", "Gmt"}) {
    const ZoneRule rule = Parse(text);
    EXPECT_EQ(rule.standard_offset, utc.standard_offset) << text;
    EXPECT_FALSE(rule.has_daylight) << text;
  }
  // Square brackets for the angle ones DOS takes as redirections.
  EXPECT_EQ(Parse("[+0545]-5:45").standard_offset, 5 * 3600 + 45 * 60);
  const ZoneRule bracketed = Parse("[+01]-1[+02],M3.5.0,M10.5.0/3");
  EXPECT_EQ(bracketed.daylight_offset, 7200);
  EXPECT_EQ(bracketed.end.time, 3 * 3600);
  // Whether the dates of summer time were given or taken from the USA's rule.
  struct Case {
    const char* text;
    bool implied;
  };
  for (const Case& c :
       {Case{"CET-1CEST", true}, Case{"EST5EDT", true}, Case{"CET-1CEST,M3.5.0,M10.5.0/3", false},
        Case{"CET-1", false}, Case{"UTC", false}}) {
    ZoneRule rule{};
    bool implied = !c.implied;
    ASSERT_TRUE(ParseZone(c.text, strlen(c.text), &rule, &implied)) << c.text;
    EXPECT_EQ(implied, c.implied) << c.text;
  }
}

TEST(TimeOfDayInZone, LocalFieldsAndTheZoneInMinutesWest) {
  const ZoneRule cet = Parse("CET-1CEST,M3.5.0,M10.5.0/3");
  // 2027-03-28 00:59:59.995 UTC, one second before summer time, and the second after.
  const int64_t before =
      (static_cast<int64_t>(DaysFromCivil(2027, 3, 28)) * kSecondsPerDay + 3599) * kNsPerSecond + 995'000'000;
  TimeOfDayFields f = TimeOfDayInZone(before, cet, 55);
  EXPECT_EQ(f.hours, 1);
  EXPECT_EQ(f.minutes, 59);
  EXPECT_EQ(f.seconds, 59);
  EXPECT_EQ(f.hundredths, 99);
  EXPECT_EQ(f.milliseconds, 995u);
  EXPECT_EQ(f.timezone, -60);
  EXPECT_EQ(f.tick_interval, 55);
  EXPECT_EQ(f.day, 28);
  EXPECT_EQ(f.month, 3);
  EXPECT_EQ(f.year, 2027);
  EXPECT_EQ(f.weekday, 0);
  f = TimeOfDayInZone(before + 5'000'000, cet, 55);
  EXPECT_EQ(f.hours, 3);
  EXPECT_EQ(f.minutes, 0);
  EXPECT_EQ(f.timezone, -120);
  EXPECT_EQ(f.elapsed_seconds, static_cast<uint32_t>(DaysFromCivil(2027, 3, 28)) * kSecondsPerDay + 3600);
  // West of UTC the zone is positive; an offset of seconds is cut to whole minutes toward zero.
  EXPECT_EQ(TimeOfDayWithOffset(0, -5 * 3600, 1).timezone, 300);
  EXPECT_EQ(TimeOfDayWithOffset(0, -(44 * 60 + 30), 1).timezone, 44);
  EXPECT_EQ(TimeOfDayWithOffset(0, -(44 * 60 + 30), 1).minutes, 15);
  EXPECT_EQ(TimeOfDayWithOffset(0, -(44 * 60 + 30), 1).seconds, 30);
  EXPECT_EQ(TimeOfDayWithOffset(0, -(44 * 60 + 30), 1).day, 31);
}

}  // namespace
}  // namespace protocol
