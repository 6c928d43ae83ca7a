// Settings of the stand-in platform, read from the environment at start-up. The system code reads none.
#pragma once

#include <stdint.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/workstation_clock.h"

namespace standin {

struct HostEntry {
  std::string name;     // compared without regard to case
  std::string address;  // numeric IPv4 or IPv6
  uint16_t port = 123;
};

struct Settings {
  uint8_t dos_major = 6;
  uint8_t dos_minor = 22;
  std::string computer_name;   // empty until resolved from the host name
  std::string clock = "host";  // "host" or the path of a virtual clock file
  std::vector<HostEntry> hosts;
  bool redirector = true;
  uint32_t timeout_ms = 3000;
  bool align = true;
};

// Reads the QUELDRA_* variables through `lookup` (getenv by default). Returns the settings, or nullopt with
// a message in *error naming the variable and what is wrong with it.
using EnvLookup = const char* (*)(const char* name);
std::optional<Settings> ReadSettings(EnvLookup lookup, std::string* error);

// The clock `clock` names: "host", the host's system clock, or the path of a virtual clock file. Null with a
// message in *error naming the variable when the file is no clock file.
std::unique_ptr<WorkstationClock> OpenWorkstationClock(const std::string& clock, std::string* error);

// A decimal number of digits alone, at most `max`: the one way the settings and the programs' arguments read
// a number.
bool ParseNumber(std::string_view text, uint32_t max, uint32_t* out);

// The host name up to its first dot, upper-cased, at most 15 characters.
std::string DefaultComputerName();

}  // namespace standin
