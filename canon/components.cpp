#include "canon/components.h"

#include <string.h>

#include "dos/dos_services.h"
#include "machine/bytes.h"
#include "machine/machine.h"
#include "reserved_chars.h"

namespace {

// One component in the form of a directory entry: blank-padded name and extension.
struct PaddedName {
  uint8_t name[8];
  uint8_t extension[3];
};
static_assert(sizeof(PaddedName) == 11);

// Static scratch, as on the 16-bit target where stack is scarce; it is why one call runs at a time.
PaddedName padded_name;

// The case-map routine's far address, asked of DOS once per run. A null address means DOS gave none.
bool case_map_fetched;
uint16_t case_map_offset;
uint16_t case_map_segment;

bool IsNameTerminator(uint8_t c) {
  return c < 0x20 || c == '.' || c == ':' || IsSeparator(c) || IsReservedChar(c);
}

// The result of a failure at `s`: whether more path follows it.
uint16_t FailAt(const uint8_t* s) {
  for (;; ++s) {
    if (IsSeparator(*s)) return kComponentsFailedMore;
    if (*s == 0) return kComponentsFailedLast;
  }
}

void FetchCaseMap() {
  uint8_t info[kCountryInfoSize];
  memset(info, 0, sizeof info);
  machine::Mapping mapping(info, kCountryInfoSize);
  const bool carry = DosGetCountryInfo(mapping.At());
  // A refused request leaves the block undefined: treat it as naming no routine.
  case_map_offset = carry ? 0 : machine::PeekWord(mapping.At(kCountryCaseMapOffset));
  case_map_segment = carry ? 0 : machine::PeekWord(mapping.At(kCountryCaseMapOffset + 2));
  case_map_fetched = true;
}

// Fills one part of padded_name from s, upper-casing each character before it is examined. Returns the
// position of the terminator that ended the part, and its upper-cased form in `ended_by`.
const uint8_t* ReadPart(const uint8_t* s, uint8_t* part, uint16_t size, bool blank_ends_first,
                        uint8_t& ended_by) {
  uint8_t c = UpcaseChar(*s);
  if (IsNameTerminator(c) || (blank_ends_first && c == ' ')) {
    ended_by = c;
    return s;
  }
  uint16_t i = 0;
  for (;;) {
    if (i < size) {
      if (c == '*') {
        while (i < size) part[i++] = '?';
      } else {
        part[i++] = c;
      }
    }
    c = UpcaseChar(*++s);
    if (IsNameTerminator(c)) {
      ended_by = c;
      return s;
    }
  }
}

// Reads a regular component into padded_name; returns the position just past it.
const uint8_t* ReadComponent(const uint8_t* s) {
  memset(&padded_name, ' ', sizeof padded_name);
  uint8_t ended_by = 0;
  s = ReadPart(s, padded_name.name, sizeof padded_name.name, true, ended_by);
  if (ended_by == '.')
    s = ReadPart(s + 1, padded_name.extension, sizeof padded_name.extension, false, ended_by);
  // 0xE5 marks a free directory entry; DOS keeps a name that begins with it as 0x05.
  if (padded_name.name[0] == 0xE5) padded_name.name[0] = 0x05;
  return s;
}

bool PaddedNameHasWildcard() {
  for (uint8_t c : padded_name.name)
    if (c == '?') return true;
  for (uint8_t c : padded_name.extension)
    if (c == '?') return true;
  return false;
}

uint16_t TrimmedLength(const uint8_t* part, uint16_t size) {
  while (size > 0 && part[size - 1] == ' ') --size;
  return size;
}

uint16_t ComponentTextLength() {
  const uint16_t name = TrimmedLength(padded_name.name, sizeof padded_name.name);
  const uint16_t extension = TrimmedLength(padded_name.extension, sizeof padded_name.extension);
  return extension == 0 ? name : static_cast<uint16_t>(name + 1 + extension);
}

void WriteComponentText(char* out) {
  const uint16_t name = TrimmedLength(padded_name.name, sizeof padded_name.name);
  const uint16_t extension = TrimmedLength(padded_name.extension, sizeof padded_name.extension);
  memcpy(out, padded_name.name, name);
  if (extension == 0) return;
  out[name] = '.';
  memcpy(out + name + 1, padded_name.extension, extension);
}

// Moves w back onto the nearest separator at or below w - skip, but not below the floor.
bool CutBack(const char* buffer, uint16_t& w, uint16_t skip, uint16_t floor) {
  for (int32_t p = static_cast<int32_t>(w) - skip; p >= floor; --p) {
    if (IsSeparator(static_cast<uint8_t>(buffer[p]))) {
      w = static_cast<uint16_t>(p);
      return true;
    }
  }
  return false;
}

}  // namespace

uint8_t UpcaseChar(uint8_t c) {
  if (c < 0x80) return UpperAscii(c);
  if (!case_map_fetched) FetchCaseMap();
  const machine::FarPtr routine{case_map_offset, case_map_segment};
  if (routine.IsNull()) return c;
  return DosCaseMap(routine, c);
}

void ResetCaseMapCacheForTest() {
  case_map_fetched = false;
  case_map_offset = 0;
  case_map_segment = 0;
}

uint16_t CanonicalizeComponents(const char* source, char* buffer, uint16_t write_position, uint16_t floor,
                                uint16_t limit, uint16_t flags) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(source);
  uint16_t w = write_position;
  bool wildcard_seen = false;

  // A caller that starts beyond the limit has no room even for the terminator.
  if (w > limit) return FailAt(s);

  // Leading separators are copied one for one: "\\\\" must stay a computer-name prefix.
  while (IsSeparator(*s)) {
    if (w >= limit) return FailAt(s + 1);
    buffer[w++] = '\\';
    ++s;
  }

  while (*s != 0) {
    if (*s == '.') {
      uint16_t skip;
      if (s[1] == 0 || IsSeparator(s[1])) {
        skip = 1;
        s += 1;
      } else if (s[1] == '.' && (s[2] == 0 || IsSeparator(s[2]))) {
        skip = 2;  // pass over the separator written just before ".."
        s += 2;
      } else {
        return FailAt(s[1] == '.' ? s + 3 : s + 2);
      }
      if (!CutBack(buffer, w, skip, floor)) return kComponentsFailedMore;
    } else {
      const uint8_t* start = s;
      s = ReadComponent(s);
      if (s == start) return FailAt(s);
      const bool wildcard = PaddedNameHasWildcard();
      if (wildcard_seen) return wildcard ? FailAt(s) : kComponentsFailedMore;
      if (wildcard) wildcard_seen = true;
      const uint16_t length = ComponentTextLength();
      if (static_cast<uint32_t>(w) + length >= limit) return FailAt(s);
      WriteComponentText(buffer + w);
      w = static_cast<uint16_t>(w + length);
    }

    if (*s == 0) break;
    if (!IsSeparator(*s)) return FailAt(s);
    if (w >= limit) return FailAt(s + 1);
    buffer[w++] = '\\';
    while (IsSeparator(*s)) ++s;
  }

  // A cut back to a drive's ":" gets its root back.
  if (w != 0 && buffer[w - 1] == ':') {
    if (w >= limit) return kComponentsFailedLast;  // no room for both the backslash and the terminator
    buffer[w++] = '\\';
  }
  buffer[w] = 0;
  return ((flags & kCanonAllowWildcards) == 0 && wildcard_seen) ? kComponentsFailedLast : 0;
}
