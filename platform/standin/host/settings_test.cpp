/*
 * Runs ReadSettings against a map that stands for the process environment, so variables set on the
 * machine don't affect the results. Read swaps the map in and Lookup answers from it. The tests
 * cover the defaults, one environment with every variable set, and a table of single bad values
 * whose message must begin with the variable's name.
 */
#include "standin/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// At file scope because EnvLookup is a plain function pointer and can capture nothing. Lookup
// hands out pointers into these strings, so the map must stay unchanged while ReadSettings runs.
std::map<std::string, std::string> env;

const char* Lookup(const char* name) {
  auto it = env.find(name);
  // Null means unset and an empty string means set to nothing; the reader refuses the latter for
  // QUELDRA_COMPUTERNAME and QUELDRA_CLOCK.
  return it == env.end() ? nullptr : it->second.c_str();
}

std::optional<standin::Settings> Read(std::map<std::string, std::string> vars, std::string* error) {
  // The whole map is replaced, so nothing carries over from an earlier call.
  env = std::move(vars);
  return standin::ReadSettings(Lookup, error);
}

TEST(SettingsTest, DefaultsWhenNothingIsSet) {
  std::string error;
  const auto s = Read({}, &error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->dos_major, 6);
  EXPECT_EQ(s->dos_minor, 22);
  EXPECT_EQ(s->clock, "host");
  EXPECT_TRUE(s->hosts.empty());
  EXPECT_TRUE(s->redirector);
  EXPECT_EQ(s->timeout_ms, 3000u);
  EXPECT_TRUE(s->align);
  EXPECT_EQ(s->computer_name, standin::DefaultComputerName());
  EXPECT_LE(s->computer_name.size(), 15u);
  EXPECT_EQ(s->computer_name.find('.'), std::string::npos);
  for (char c : s->computer_name) EXPECT_FALSE(c >= 'a' && c <= 'z');
}

TEST(SettingsTest, GoodValues) {
  std::string error;
  const auto s = Read(
      {{"QUELDRA_DOS_VERSION", "3.1"},
       {"QUELDRA_COMPUTERNAME", "ws1"},
       {"QUELDRA_CLOCK", "/tmp/c"},
       {"QUELDRA_HOSTS", "timesrv=127.0.0.1:1234, six=[::1]:99,bare=::1 plain=127.0.0.2\t\ttab=127.0.0.3:7"},
       {"QUELDRA_REDIRECTOR", "off"},
       {"QUELDRA_TIMEOUT_MS", "250"},
       {"QUELDRA_ALIGN", "off"}},
      &error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->dos_major, 3);
  // A single minor digit counts as tenths, so "3.1" is 3.10.
  EXPECT_EQ(s->dos_minor, 10);
  EXPECT_EQ(s->computer_name, "ws1");
  EXPECT_EQ(s->clock, "/tmp/c");
  ASSERT_EQ(s->hosts.size(), 5u);
  EXPECT_EQ(s->hosts[0].name, "timesrv");
  EXPECT_EQ(s->hosts[0].address, "127.0.0.1");
  EXPECT_EQ(s->hosts[0].port, 1234);
  EXPECT_EQ(s->hosts[1].address, "::1");
  EXPECT_EQ(s->hosts[1].port, 99);
  EXPECT_EQ(s->hosts[2].address, "::1");
  EXPECT_EQ(s->hosts[2].port, 123);
  EXPECT_EQ(s->hosts[3].port, 123);
  EXPECT_EQ(s->hosts[4].name, "tab");  // tabs are blanks too
  EXPECT_EQ(s->hosts[4].address, "127.0.0.3");
  EXPECT_EQ(s->hosts[4].port, 7);
  EXPECT_FALSE(s->redirector);
  EXPECT_EQ(s->timeout_ms, 250u);
  EXPECT_FALSE(s->align);
  EXPECT_EQ(Read({{"QUELDRA_DOS_VERSION", "10.00"}}, &error)->dos_major, 10);
}

TEST(SettingsTest, BadValuesAreRefusedWithTheirName) {
  // Several values sit just past a limit: major 256, a 16-letter name, port 65536.
  const std::pair<const char*, const char*> bad[] = {
      {"QUELDRA_DOS_VERSION", "6"},
      {"QUELDRA_DOS_VERSION", "6.222"},
      {"QUELDRA_DOS_VERSION", "x.1"},
      {"QUELDRA_DOS_VERSION", "256.0"},
      {"QUELDRA_COMPUTERNAME", ""},
      {"QUELDRA_COMPUTERNAME", "A\\B"},
      {"QUELDRA_COMPUTERNAME", "ABCDEFGHIJKLMNOP"},
      {"QUELDRA_CLOCK", ""},
      {"QUELDRA_HOSTS", "timesrv"},
      {"QUELDRA_HOSTS", "=127.0.0.1"},
      {"QUELDRA_HOSTS", "a=example.com"},
      {"QUELDRA_HOSTS", "a=127.0.0.1:0"},
      {"QUELDRA_HOSTS", "a=127.0.0.1:65536"},
      {"QUELDRA_HOSTS", "a=127.0.0.1:"},
      {"QUELDRA_HOSTS", "a=[::1"},
      {"QUELDRA_HOSTS", "a=[::1]x"},
      {"QUELDRA_REDIRECTOR", "no"},
      {"QUELDRA_TIMEOUT_MS", "0"},
      {"QUELDRA_TIMEOUT_MS", "1s"},
      {"QUELDRA_TIMEOUT_MS", "-5"},
      {"QUELDRA_ALIGN", "yes"},
  };
  for (const auto& [name, value] : bad) {
    std::string error;
    EXPECT_FALSE(Read({{name, value}}, &error)) << name << "=" << value;
    // rfind from position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(error.rfind(std::string(name) + ": ", 0), 0u) << error;
  }
}

}  // namespace
