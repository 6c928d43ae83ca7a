// Any bytes as a dotted address: the parser reads only the bytes given (a block of their exact size) and
// takes exactly the texts of four parts of one to three decimal digits, each at most 255, between three
// dots; the address it gives is those parts, and its own dotted form reads back as the same address.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/ipv4.h"

using namespace protocol;

namespace {

// The model: split at every dot, then each part on its own.
bool Model(const std::string& text, Ipv4Address* address) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == '.')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  if (parts.size() != 4) return false;
  Ipv4Address value = 0;
  for (const std::string& part : parts) {
    if (part.empty() || part.size() > 3) return false;
    unsigned n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > 255) return false;
    value = value << 8 | n;
  }
  *address = value;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]);
  memcpy(text.get(), data, size);
  Ipv4Address parsed = 0x5A5A5A5Au, modelled = 0;
  const bool taken = ParseIpv4Address(text.get(), size, &parsed);
  const bool expected = Model(std::string(text.get(), size), &modelled);
  if (taken != expected) abort();
  if (!taken) return 0;
  if (parsed != modelled) abort();
  char again[16];
  const int n = snprintf(again, sizeof again, "%u.%u.%u.%u", parsed >> 24, parsed >> 16 & 0xFF,
                         parsed >> 8 & 0xFF, parsed & 0xFF);
  Ipv4Address reread = 0;
  if (!ParseIpv4Address(again, static_cast<size_t>(n), &reread) || reread != parsed) abort();
  return 0;
}
