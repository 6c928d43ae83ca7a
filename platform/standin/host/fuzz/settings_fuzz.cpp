// Feeds arbitrary values of the QUELDRA_* variables to the settings reader and checks what must hold for
// every environment: a refusal names one of the variables, and accepted settings are within what the
// README documents (so nothing after start-up has to check them again).
#include <arpa/inet.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>

#include "standin/settings.h"

namespace {

constexpr const char* kNames[] = {"QUELDRA_DOS_VERSION", "QUELDRA_COMPUTERNAME", "QUELDRA_CLOCK",
                                  "QUELDRA_HOSTS",       "QUELDRA_REDIRECTOR",   "QUELDRA_TIMEOUT_MS",
                                  "QUELDRA_ALIGN"};
constexpr size_t kCount = sizeof kNames / sizeof kNames[0];

// The environment of one input; the lookup is a plain function, so it reads it from here.
std::string values[kCount];
bool present[kCount];

const char* Lookup(const char* name) {
  for (size_t i = 0; i < kCount; ++i)
    if (strcmp(name, kNames[i]) == 0) return present[i] ? values[i].c_str() : nullptr;
  abort();  // the reader asked for a variable nobody documented
}

bool IsNumericAddress(const std::string& address) {
  in6_addr buffer;
  return inet_pton(AF_INET, address.c_str(), &buffer) == 1 ||
         inet_pton(AF_INET6, address.c_str(), &buffer) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte says which variables are set; their values follow, separated by NUL bytes.
  const uint8_t set = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  for (size_t i = 0; i < kCount; ++i) {
    present[i] = (set >> i & 1) != 0;
    const size_t end = rest.find('\0');
    values[i] = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }

  std::string error;
  const std::optional<standin::Settings> s = standin::ReadSettings(Lookup, &error);
  if (!s) {
    bool named = false;
    for (size_t i = 0; i < kCount; ++i)
      named |= present[i] && error.compare(0, strlen(kNames[i]) + 2, std::string(kNames[i]) + ": ") == 0;
    if (!named) abort();
    return 0;
  }
  if (s->timeout_ms < 1 || s->timeout_ms > 600000) abort();
  if (s->computer_name.empty() || s->computer_name.size() > 15 ||
      s->computer_name.find_first_of("\\/") != std::string::npos)
    abort();
  if (s->clock.empty()) abort();
  for (const standin::HostEntry& h : s->hosts)
    if (h.name.empty() || h.port == 0 || !IsNumericAddress(h.address)) abort();
  // Accepted only as plain digits, which strtoul reads the same way.
  if (present[5] && strtoul(values[5].c_str(), nullptr, 10) != s->timeout_ms) abort();
  if (!present[0] && (s->dos_major != 6 || s->dos_minor != 22)) abort();
  if (s->dos_minor > 99) abort();
  return 0;
}
