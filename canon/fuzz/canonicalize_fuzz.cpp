// Feeds arbitrary names to CanonicalizeComponents and CanonicalizePath and checks what must hold for any
// input: nothing written beyond the limit or the output length, the caller's strings unchanged, only the
// documented results, and the output states each result promises.
//
// Input: one selector byte, two parameter bytes, then two strings separated by a NUL (for the components
// the leading part and the source; for paths the path and the prefix).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "canon/canonicalize.h"
#include "canon/components.h"
#include "canon/path_type.h"
#include "dos/dos_services.h"
#include "machine/machine.h"
#include "standin/case_map.h"
#include "standin/far_routines.h"
#include "standin/int21.h"

namespace {

constexpr char kSentinel = '\x7E';
constexpr size_t kTail = 64;

void Check(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "canonicalize_fuzz: %s\n", what);
  abort();
}

// Answers the country information with code page 437's case map, so bytes from 80h up take that path.
class CountryInfoDos : public standin::Int21Handler {
 public:
  void Service(machine::Int21Frame& f) override {
    if (f.ax != 0x3800) return standin::AnswerInvalidFunction(f);
    uint8_t* block = machine::ResolveWrite(machine::FarPtr{f.dx, f.ds}, kCountryInfoSize);
    if (block == nullptr) return standin::AnswerInvalidFunction(f);
    const machine::FarPtr routine = standin::RegisterFarRoutine(standin::CaseMap437);
    memset(block, 0, kCountryInfoSize);
    block[0x12] = static_cast<uint8_t>(routine.offset);
    block[0x13] = static_cast<uint8_t>(routine.offset >> 8);
    block[0x14] = static_cast<uint8_t>(routine.segment);
    block[0x15] = static_cast<uint8_t>(routine.segment >> 8);
    f.carry = false;
  }
};

bool TailIntact(const std::vector<char>& arena, size_t from) {
  for (size_t i = from; i < arena.size(); ++i)
    if (arena[i] != kSentinel) return false;
  return true;
}

void FuzzComponents(uint8_t selector, uint8_t p1, uint8_t p2, const std::string& leading,
                    const std::string& source) {
  const uint16_t w = static_cast<uint16_t>(leading.size());
  const uint16_t flags = selector & 0x02 ? kCanonAllowWildcards : 0;
  // Mostly the floor at the write position, as the path canonicalizer has it; sometimes below or above.
  uint16_t floor = w;
  if ((selector & 0x0C) == 0x04) floor = static_cast<uint16_t>(w - p2 % (w + 1));
  if ((selector & 0x0C) == 0x08) floor = static_cast<uint16_t>(w + p2 % 4);
  // The limit anywhere from below the write position to far past it.
  const uint16_t limit = static_cast<uint16_t>(w + p1 >= 8 ? w + p1 - 8 : 0);

  std::vector<char> arena(static_cast<size_t>(limit) + 1 + kTail, kSentinel);
  if (w > limit + 1) arena.resize(w + kTail, kSentinel);  // the caller's leading part must exist
  memcpy(arena.data(), leading.data(), leading.size());
  const std::string source_before = source;

  const uint16_t r = CanonicalizeComponents(source.c_str(), arena.data(), w, floor, limit, flags);

  Check(r == 0 || r == kComponentsFailedLast || r == kComponentsFailedMore,
        "components: undocumented result");
  Check(source == source_before, "components: source changed");
  Check(TailIntact(arena, std::max<size_t>(limit + 1, leading.size())), "components: write past the limit");
  const uint16_t untouched = floor < w ? floor : w;
  Check(memcmp(arena.data(), leading.data(), untouched) == 0, "components: write below the floor");
  if (r != 0) return;
  const char* nul = static_cast<const char*>(memchr(arena.data() + untouched, 0, limit + 1 - untouched));
  Check(nul != nullptr, "components: success without a terminator at or below the limit");
  if (floor != w) return;
  for (const char* p = arena.data() + w; p < nul; ++p) {
    Check(*p != '/' && *p != '*', "components: separator or star left in the text");
    Check(!(*p >= 'a' && *p <= 'z'), "components: lower-case letter left in the text");
    Check(flags != 0 || *p != '?', "components: wildcard accepted without the flag");
  }
}

void FuzzPath(uint8_t selector, uint8_t p1, uint8_t p2, const std::string& path,
              const std::string& prefix_text) {
  const uint16_t output_length = static_cast<uint16_t>(((p2 & 1) << 8) | p1);  // 0 to 511
  const char* prefix = nullptr;
  if ((selector & 0x06) == 0x02) prefix = "";
  if ((selector & 0x06) >= 0x04) prefix = prefix_text.c_str();

  // The type on entry: 0, the one the classifier gives (as a caller that passes one promises), or any.
  uint16_t type_in = 0;
  const uint16_t prefix_length = prefix != nullptr ? static_cast<uint16_t>(strlen(prefix)) : 0;
  if ((selector & 0x18) == 0x08 && path.size() + prefix_length < 256) {
    uint16_t t = 0;
    if (ClassifyPath(path.c_str(), &t, 1) == 0) type_in = t;
  } else if ((selector & 0x18) == 0x10) {
    type_in = static_cast<uint16_t>(p2 << 8 | p1);
  }

  std::vector<char> arena(output_length + kTail, kSentinel);
  uint16_t type = type_in;
  const std::string path_before = path;
  const std::string prefix_before = prefix_text;

  const uint16_t r = CanonicalizePath(path.c_str(), arena.data(), output_length, prefix, &type);

  Check(r == 0 || r == kErrorInvalidName || r == kErrorBufferTooSmall || r == kErrorCanonicalRefused ||
            r == kErrorPathTooLong,
        "path: undocumented result");
  Check(path == path_before && prefix_text == prefix_before, "path: caller's string changed");
  Check(TailIntact(arena, output_length), "path: write past the output length");
  Check(r == 0 || type == type_in, "path: type word changed on failure");

  uint16_t prefix_type = 0;
  const bool prefix_ok = prefix == nullptr || prefix[0] == 0 || ClassifyPath(prefix, &prefix_type, 1) == 0;
  if (type_in == 0 && prefix_ok && path.size() + prefix_length >= 256) {
    Check(r == kErrorPathTooLong, "path: too long together but not 2354");
  }
  if (r == kErrorPathTooLong) Check(TailIntact(arena, 0), "path: output touched on 2354");
  if (r == 0 || r == kErrorCanonicalRefused) {
    const char* nul = static_cast<const char*>(memchr(arena.data(), 0, output_length));
    Check(nul != nullptr, "path: delivered text without its terminator");
    uint16_t check = 0;
    if (r == 0) {
      Check(ClassifyPath(arena.data(), &check, 0) == 0 && check == type, "path: type is not the output's");
    } else {
      Check(ClassifyPath(arena.data(), &check, 0) != 0, "path: 2140 for a text that classifies");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CountryInfoDos dos;
  static bool installed = [] {
    standin::InstallInt21(&dos);
    return true;
  }();
  (void)installed;
  if (size < 3) return 0;
  const uint8_t selector = data[0], p1 = data[1], p2 = data[2];
  const char* text = reinterpret_cast<const char*>(data + 3);
  const size_t text_size = size - 3;
  const char* split = static_cast<const char*>(memchr(text, 0, text_size));
  const std::string first(text, split != nullptr ? static_cast<size_t>(split - text) : text_size);
  std::string second;
  if (split != nullptr) {
    const char* rest = split + 1;
    const size_t rest_size = text_size - (rest - text);
    second.assign(rest, strnlen(rest, rest_size));
  }
  if (selector & 0x01) {
    FuzzComponents(selector, p1, p2, first.substr(0, 64), second);
  } else {
    FuzzPath(selector, p1, p2, first, second);
  }
  return 0;
}
