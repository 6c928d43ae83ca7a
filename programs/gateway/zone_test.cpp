#include "zone.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace gateway {
namespace {

constexpr time_t kWinter = 1800000000;  // 2027-01-15 08:00 UTC
constexpr time_t kSummer = 1815000000;  // 2027-07-07 22:40 UTC

class ZoneTest : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
  // TZ as the gateway's process has it, and the description of it.
  static std::string With(const char* tz, time_t at) {
    setenv("TZ", tz, 1);
    tzset();
    return DescribeZone(tz, "/nonexistent", at);
  }
};

TEST_F(ZoneTest, NamesTheZoneOfTzWithItsAbbreviationAndOffsetThen) {
  struct Case {
    const char* tz;
    time_t at;
    const char* expected;
  } const cases[] = {
      {"Europe/Berlin", kWinter, "Europe/Berlin (CET, UTC+01:00)"},
      {"Europe/Berlin", kSummer, "Europe/Berlin (CEST, UTC+02:00)"},
      {":America/New_York", kWinter, "America/New_York (EST, UTC-05:00)"},
      {"Asia/Kolkata", kWinter, "Asia/Kolkata (IST, UTC+05:30)"},
      {"", kWinter, "UTC, as TZ is empty (UTC, UTC+00:00)"},
      {"XYZ3", kWinter, "XYZ3 (XYZ, UTC-03:00)"},
  };
  for (const Case& c : cases) EXPECT_EQ(With(c.tz, c.at), c.expected) << "TZ=" << c.tz;
}

TEST_F(ZoneTest, WithoutTzNamesWhatTheLocaltimeFileIs) {
  char dir[] = "/tmp/zone_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/localtime";
  const std::string plain = std::string(dir) + "/plain";
  ASSERT_EQ(symlink("/usr/share/zoneinfo/Europe/Paris", link.c_str()), 0);
  FILE* f = fopen(plain.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  const std::string missing = std::string(dir) + "/missing";
  EXPECT_EQ(DescribeZone(nullptr, link.c_str(), kWinter).rfind("Europe/Paris (", 0), 0u);
  EXPECT_EQ(DescribeZone(nullptr, plain.c_str(), kWinter).rfind("that of " + plain + " (", 0), 0u);
  EXPECT_EQ(DescribeZone(nullptr, missing.c_str(), kWinter).rfind("UTC (no TZ, no " + missing + ") (", 0),
            0u);
  unlink(link.c_str());
  unlink(plain.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace gateway
