/*
 * Turns the QUELDRA_* environment variables into one Settings value, or into a message about the
 * first bad variable. ReadSettings starts from the defaults in Settings, looks the variables up in
 * a fixed order and hands their text to small parsers; when one refuses, it puts the variable's
 * name in front of the reason. A path for the clock is stored unopened: OpenWorkstationClock,
 * given that string, reads the file and can still fail.
 */
#include "standin/settings.h"

#include <arpa/inet.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <string_view>

namespace standin {
namespace {

constexpr char kClockVariable[] = "QUELDRA_CLOCK";

// inet_pton looks no names up, so "example.com" fails here. The 16 bytes of in6_addr also have
// room for the 4 of an IPv4 address.
bool IsNumericAddress(const std::string& address) {
  in6_addr buffer;
  return inet_pton(AF_INET, address.c_str(), &buffer) == 1 ||
         inet_pton(AF_INET6, address.c_str(), &buffer) == 1;
}

// "6.22" is 6 and 22; one minor digit counts as tenths, as versions are written ("3.3" is 3.30).
bool ParseDosVersion(std::string_view text, Settings* s) {
  size_t dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view minor_text = text.substr(dot + 1);
  uint32_t major = 0, minor = 0;
  // ParseNumber refuses empty text, so "6." and ".22" fail; the limit of 255 lets the major number
  // fit its uint8_t.
  if (minor_text.size() > 2 || !ParseNumber(text.substr(0, dot), 255, &major) ||
      !ParseNumber(minor_text, 99, &minor))
    return false;
  s->dos_major = static_cast<uint8_t>(major);
  // "3.1" gives 10, while "6.05" gives 5 because two digits stand as written.
  s->dos_minor = static_cast<uint8_t>(minor_text.size() == 1 ? minor * 10 : minor);
  return true;
}

bool ParseOnOff(std::string_view text, bool* out) {
  if (text == "on") return *out = true, true;
  if (text == "off") return *out = false, true;
  return false;
}

// What separates the pairs: commas and blanks (spaces and tabs).
constexpr char kHostSeparators[] = ", \t";

// name=address[:port], separated by commas or blanks; an IPv6 address with a port is written [addr]:port.
bool ParseHosts(std::string_view text, Settings* s, std::string* why) {
  // Entries are appended as they parse, so a bad pair leaves the earlier ones in s->hosts;
  // ReadSettings then drops the whole Settings.
  size_t i = 0;
  while (i < text.size()) {
    if (std::string_view(kHostSeparators).find(text[i]) != std::string_view::npos) {
      ++i;
      continue;
    }
    size_t end = text.find_first_of(kHostSeparators, i);
    std::string_view pair = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    i = end == std::string_view::npos ? text.size() : end;
    size_t eq = pair.find('=');
    if (eq == 0 || eq == std::string_view::npos)
      // From a std::string first: GCC 12 gives a false -Wrestrict for "literal" + std::string&&.
      return *why = std::string("\"") + std::string(pair) + "\" is not name=address", false;
    HostEntry entry;
    entry.name = std::string(pair.substr(0, eq));
    std::string_view rest = pair.substr(eq + 1);
    std::string_view port_text;
    if (!rest.empty() && rest.front() == '[') {
      size_t close = rest.find(']');
      if (close == std::string_view::npos) return *why = "unclosed [ in \"" + std::string(pair) + "\"", false;
      if (close + 1 < rest.size()) {
        if (rest[close + 1] != ':') return *why = "junk after ] in \"" + std::string(pair) + "\"", false;
        port_text = rest.substr(close + 2);
        if (port_text.empty()) return *why = "empty port in \"" + std::string(pair) + "\"", false;
      }
      // For "[::1]:99" the bracket closes at index 4, so three characters from index 1 give "::1".
      rest = rest.substr(1, close - 1);
    } else if (rest.find(':') == rest.rfind(':') && rest.find(':') != std::string_view::npos) {
      port_text = rest.substr(rest.find(':') + 1);  // IPv4 with a port: exactly one colon
      if (port_text.empty()) return *why = "empty port in \"" + std::string(pair) + "\"", false;
      rest = rest.substr(0, rest.find(':'));
    }
    // A bare "::1" arrives here whole: its two colons keep it out of the single-colon branch, and
    // it takes port 123.
    entry.address = std::string(rest);
    if (!IsNumericAddress(entry.address))
      return *why = "\"" + entry.address + "\" is not a numeric IPv4 or IPv6 address", false;
    uint32_t port = 123;
    // Empty port_text means no port was written, as "address:" was refused above; the 65535 limit
    // keeps the cast below lossless.
    if (!port_text.empty() && (!ParseNumber(port_text, 65535, &port) || port == 0))
      return *why = "\"" + std::string(port_text) + "\" is not a port number", false;
    entry.port = static_cast<uint16_t>(port);
    s->hosts.push_back(std::move(entry));
  }
  return true;
}

}  // namespace

bool ParseNumber(std::string_view text, uint32_t max, uint32_t* out) {
  uint32_t value = 0;
  // from_chars skips no blanks and takes no sign for an unsigned type, so " 5" and "-5" fail. "1s"
  // stops before the end, and a value past 32 bits sets ec; *out is left alone in each case.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) return false;
  *out = value;
  return true;
}

std::string DefaultComputerName() {
  char host[256] = {};
  // The zeroed last byte stays outside the size passed, so a cut-off name is still terminated.
  if (gethostname(host, sizeof host - 1) != 0) return "WORKSTATION";
  std::string name(host);
  name = name.substr(0, name.find('.')).substr(0, 15);
  // toupper is undefined for most negative values, which a plain char can hold, hence the cast.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name.empty() ? "WORKSTATION" : name;
}

std::optional<Settings> ReadSettings(EnvLookup lookup, std::string* error) {
  if (lookup == nullptr) lookup = [](const char* name) -> const char* { return getenv(name); };
  Settings s;
  auto fail = [&](const char* name, const std::string& why) {
    *error = std::string(name) + ": " + why;
    return std::nullopt;
  };
  if (const char* v = lookup("QUELDRA_DOS_VERSION"); v && !ParseDosVersion(v, &s))
    return fail("QUELDRA_DOS_VERSION", std::string("\"") + v + "\" is not a version such as 6.22");
  if (const char* v = lookup("QUELDRA_COMPUTERNAME")) {
    std::string_view name(v);
    // Set but empty is refused; only an unset variable falls back to the host's name.
    if (name.empty() || name.size() > 15 || name.find_first_of("\\/") != std::string_view::npos)
      return fail("QUELDRA_COMPUTERNAME", "must be 1 to 15 characters without \\ or /");
    s.computer_name = name;
  } else {
    s.computer_name = DefaultComputerName();
  }
  if (const char* v = lookup(kClockVariable)) {
    if (*v == '\0') return fail(kClockVariable, "must be \"host\" or the path of a clock file");
    s.clock = v;
  }
  if (const char* v = lookup("QUELDRA_HOSTS")) {
    std::string why;
    if (!ParseHosts(v, &s, &why)) return fail("QUELDRA_HOSTS", why);
  }
  if (const char* v = lookup("QUELDRA_REDIRECTOR"); v && !ParseOnOff(v, &s.redirector))
    return fail("QUELDRA_REDIRECTOR", "must be \"on\" or \"off\"");
  if (const char* v = lookup("QUELDRA_TIMEOUT_MS")) {
    uint32_t ms = 0;
    if (!ParseNumber(v, 600000, &ms) || ms == 0)
      return fail("QUELDRA_TIMEOUT_MS", "must be a whole number of milliseconds from 1 to 600000");
    s.timeout_ms = ms;
  }
  if (const char* v = lookup("QUELDRA_ALIGN"); v && !ParseOnOff(v, &s.align))
    return fail("QUELDRA_ALIGN", "must be \"on\" or \"off\"");
  return s;
}

std::unique_ptr<WorkstationClock> OpenWorkstationClock(const std::string& clock, std::string* error) {
  // The match is exact, so a clock file called host needs a path such as "./host".
  if (clock == "host") return HostSystemClock();
  std::string why;
  std::unique_ptr<WorkstationClock> virtual_clock = OpenVirtualClock(clock, &why);
  if (virtual_clock == nullptr) *error = std::string(kClockVariable) + ": " + clock + " " + why;
  return virtual_clock;
}

}  // namespace standin
