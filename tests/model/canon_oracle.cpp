// Runs the canon library on cases read from stdin, one per line, and writes its answers to stdout, one line
// each, for differential.py to compare with the model. Byte strings travel as "x" followed by hex digits
// ("x" alone is the empty string); numbers are decimal.
//
//   C <name> <check_chars>                    -> <result> <type word after>
//   K <source> <leading> <floor> <limit> <flags> -> <result> <buffer text up to its NUL, or "nonul"> [faults]
//   P <path> <output_length> <prefix|null> <type> -> <result> <output: "U" untouched, text, or "nonul">
//                                                   <type word after> [faults]
//
// Faults are words that the library must never earn: "overrun" (a byte written past the size it was
// given), "floor" (a byte written below the floor), "source" (an input string changed).

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "canon/canonicalize.h"
#include "canon/components.h"
#include "canon/path_type.h"
#include "standin/dos_standin.h"
#include "standin/int21.h"
#include "standin/workstation_clock.h"

namespace {

constexpr uint8_t kFill = 0xEE;         // what the buffers hold before the call
constexpr size_t kGuard = 32;           // bytes past the given size that must stay kFill
constexpr uint16_t kTypeFill = 0xA5A5;  // type word before a classification

class UnusedClock : public standin::WorkstationClock {
 public:
  int64_t NowNs() override { return 0; }
  bool SetNs(int64_t) override { return false; }
};

bool FromHex(const std::string& field, std::string& out) {
  if (field.empty() || field[0] != 'x' || field.size() % 2 != 1) return false;
  out.clear();
  for (size_t i = 1; i < field.size(); i += 2) {
    unsigned byte = 0;
    if (sscanf(field.c_str() + i, "%2x", &byte) != 1) return false;
    out.push_back(static_cast<char>(byte));
  }
  return true;
}

std::string ToHex(const char* data, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "x";
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = static_cast<uint8_t>(data[i]);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// The text in buf[0, size) up to its NUL, or "nonul".
std::string TextOf(const std::vector<char>& buf, size_t size) {
  const void* nul = memchr(buf.data(), 0, size);
  if (nul == nullptr) return "nonul";
  return ToHex(buf.data(), static_cast<size_t>(static_cast<const char*>(nul) - buf.data()));
}

// A heap copy of exactly the string and its NUL, so that the sanitizers see a read past the terminator.
struct Exact {
  explicit Exact(const std::string& s) : size(s.size() + 1), data(new char[s.size() + 1]) {
    memcpy(data.get(), s.c_str(), size);
  }
  bool Same(const std::string& s) const { return memcmp(data.get(), s.c_str(), size) == 0; }
  size_t size;
  std::unique_ptr<char[]> data;
};

bool GuardIntact(const std::vector<char>& buf, size_t from) {
  for (size_t i = from; i < buf.size(); ++i)
    if (static_cast<uint8_t>(buf[i]) != kFill) return false;
  return true;
}

std::string Classify(std::istringstream& in) {
  std::string hex, name;
  unsigned check = 0;
  if (!(in >> hex >> check) || !FromHex(hex, name)) return "bad-input";
  const Exact exact(name);
  uint16_t type = kTypeFill;
  const uint16_t result = ClassifyPath(exact.data.get(), &type, static_cast<uint16_t>(check));
  std::string out = std::to_string(result) + " " + std::to_string(type);
  if (!exact.Same(name)) out += " source";
  return out;
}

std::string Components(std::istringstream& in) {
  std::string src_hex, lead_hex, source, leading;
  unsigned floor = 0, limit = 0, flags = 0;
  if (!(in >> src_hex >> lead_hex >> floor >> limit >> flags) || !FromHex(src_hex, source) ||
      !FromHex(lead_hex, leading) || limit < leading.size() || floor > leading.size() || limit > 0xFFFF)
    return "bad-input";
  const size_t size = limit + 1;
  std::vector<char> buf(size + kGuard, static_cast<char>(kFill));
  memcpy(buf.data(), leading.data(), leading.size());
  const Exact exact(source);
  const uint16_t result = CanonicalizeComponents(
      exact.data.get(), buf.data(), static_cast<uint16_t>(leading.size()), static_cast<uint16_t>(floor),
      static_cast<uint16_t>(limit), static_cast<uint16_t>(flags));
  std::string out = std::to_string(result) + " " + TextOf(buf, size);
  if (!GuardIntact(buf, size)) out += " overrun";
  if (memcmp(buf.data(), leading.data(), floor) != 0) out += " floor";
  if (!exact.Same(source)) out += " source";
  return out;
}

std::string Path(std::istringstream& in) {
  std::string path_hex, prefix_hex, path, prefix;
  unsigned length = 0, type_in = 0;
  if (!(in >> path_hex >> length >> prefix_hex >> type_in) || !FromHex(path_hex, path) || length > 0xFFFF)
    return "bad-input";
  const bool null_prefix = prefix_hex == "null";
  if (!null_prefix && !FromHex(prefix_hex, prefix)) return "bad-input";
  std::vector<char> output(length + kGuard, static_cast<char>(kFill));
  const Exact exact_path(path), exact_prefix(prefix);
  uint16_t type = static_cast<uint16_t>(type_in);
  const uint16_t result =
      CanonicalizePath(exact_path.data.get(), output.data(), static_cast<uint16_t>(length),
                       null_prefix ? nullptr : exact_prefix.data.get(), &type);
  std::string out = std::to_string(result) + " ";
  out += GuardIntact(output, 0) ? "U" : TextOf(output, length);
  out += ' ';  // appended in steps: GCC 12 gives a false -Wrestrict for "literal" + std::string&&
  out += std::to_string(type);
  if (!GuardIntact(output, length)) out += " overrun";
  if (!exact_path.Same(path) || !exact_prefix.Same(prefix)) out += " source";
  return out;
}

}  // namespace

int main() {
  UnusedClock clock;
  standin::DosStandIn dos(6, 22, clock, nullptr);
  standin::InstallInt21(&dos);

  std::ios::sync_with_stdio(false);
  std::string line;
  std::string answers;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "C") {
      answers += Classify(in);
    } else if (kind == "K") {
      answers += Components(in);
    } else if (kind == "P") {
      answers += Path(in);
    } else {
      answers += "bad-input";
    }
    answers += '\n';
  }
  fwrite(answers.data(), 1, answers.size(), stdout);
  standin::InstallInt21(nullptr);
  return 0;
}
