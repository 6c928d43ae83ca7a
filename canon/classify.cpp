// Path type classification: what a name denotes, and whether its form is acceptable.
//
// Every routine walks the name byte by byte and stops at the terminator, so nothing here reads past it.
// Bytes are compared as unsigned 8-bit values: nothing from 0x80 up is a letter, a digit or folded.

#include "canon/path_type.h"
#include "machine/bytes.h"
#include "reserved_chars.h"

namespace {

constexpr uint16_t kMaxComputerNameLength = 15;
constexpr uint16_t kMaxBaseLength = 8;
constexpr uint16_t kMaxExtensionLength = 3;

struct Device {
  const char* name;
  uint16_t code;
};
// Three letters alone, or three letters and one digit.
constexpr Device kThreeLetter[] = {
    {"AUX", PATHTYPE_COMM_DEVICE},
    {"PRN", PATHTYPE_PRINTER_DEVICE},
    {"NUL", PATHTYPE_NULL_DEVICE},
    {"CON", PATHTYPE_CONSOLE_DEVICE},
};
constexpr Device kNumbered[] = {
    {"COM", PATHTYPE_COMM_DEVICE},
    {"LPT", PATHTYPE_PRINTER_DEVICE},
};

uint8_t Byte(const char* p) {
  return static_cast<uint8_t>(*p);
}

bool IsWildcard(uint8_t c) {
  return c == '*' || c == '?';
}
bool IsLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

bool IsInvalidChar(uint8_t c) {
  return (c >= 0x01 && c <= 0x1F) || IsReservedChar(c);
}

// A separator that is not followed by another one.
bool BeginsWithOneSeparator(const char* text) {
  return IsSeparator(Byte(text)) && !IsSeparator(Byte(text + 1));
}

// Checks one component [begin, end), known to be non-empty. Returns false when it breaks the 8.3 rules.
bool ComponentIsValid(const char* begin, const char* end) {
  const uint16_t length = static_cast<uint16_t>(end - begin);
  if (Byte(begin) == '.') {
    if (length >= 2 && Byte(begin + 1) == '.') return length == 2;
    return length == 1;
  }
  const char* dot = nullptr;
  for (const char* p = begin; p < end; ++p) {
    if (Byte(p) != '.') continue;
    if (dot != nullptr) return false;
    dot = p;
  }
  if (dot == nullptr) return length <= kMaxBaseLength;
  return dot - begin <= kMaxBaseLength && end - (dot + 1) <= kMaxExtensionLength;
}

}  // namespace

bool HasWildcard(const char* start, const char* end) {
  for (const char* p = start; p < end; ++p) {
    if (IsWildcard(Byte(p))) return true;
  }
  return false;
}

bool HasDrivePrefix(const char* text) {
  return IsLetter(Byte(text)) && Byte(text + 1) == ':';
}

uint16_t CheckComponents(const char* text) {
  if (Byte(text) == 0) return 0;
  for (const char* p = text; Byte(p) != 0; ++p) {
    if (Byte(p) == ':') return 0;
  }

  const char* p = text;
  if (IsSeparator(Byte(p))) {
    ++p;
    if (Byte(p) == 0) return PATHTYPE_PATH;  // the root alone
  }

  uint16_t wildcard = 0;
  for (;;) {
    const char* begin = p;
    while (Byte(p) != 0 && !IsSeparator(Byte(p))) ++p;
    // Also refuses two separators in a row, a second leading one and one at the end.
    if (p == begin) return 0;
    if (!ComponentIsValid(begin, p)) return 0;
    if (HasWildcard(begin, p)) wildcard = PATHTYPE_WILDCARD;
    if (Byte(p) == 0) break;
    ++p;  // the separator
  }
  return PATHTYPE_PATH | wildcard;
}

uint16_t MatchNamespace(const char* text) {
  if (!BeginsWithOneSeparator(text)) return 0;
  const char* word = text + 1;
  for (const NamespaceEntry& entry : NamespaceTable) {
    if (!SameIgnoringCase(word, entry.name, entry.length)) continue;
    const char* after = word + entry.length;
    if (Byte(after) == 0) return entry.value | PATHTYPE_NAMESPACE_ONLY;
    if (!BeginsWithOneSeparator(after)) continue;
    const char* remainder = after + 1;
    // Empty, malformed, or holding a wildcard: no namespace name, but possibly an ordinary path.
    if (Byte(remainder) == 0) return 0;
    if (CheckComponents(remainder) != PATHTYPE_PATH) return 0;
    return entry.value;
  }
  return 0;
}

uint16_t MatchDeviceName(const char* text) {
  uint16_t length = 0;
  const char* colon = nullptr;
  for (const char* p = text; Byte(p) != 0; ++p) {
    if (colon == nullptr && Byte(p) == ':') colon = p;
    ++length;
    if (length > 5) return 0;  // longer than any device name with its colon
  }
  if (colon != nullptr && colon == text + length - 1) --length;

  if (length == 3) {
    for (const Device& d : kThreeLetter) {
      if (SameIgnoringCase(text, d.name, 3)) return d.code;
    }
  } else if (length == 4 && IsDigit(Byte(text + 3))) {
    for (const Device& d : kNumbered) {
      if (SameIgnoringCase(text, d.name, 3)) return d.code;
    }
  }
  return 0;
}

uint16_t ClassifyLocalPath(const char* text) {
  const uint16_t rooted = BeginsWithOneSeparator(text) ? PATHTYPE_ROOTED : 0;
  if (rooted != 0) {
    const uint16_t ns = MatchNamespace(text);
    if (ns != 0) return ns | PATHTYPE_PATH | PATHTYPE_ROOTED;
  }
  const uint16_t t = CheckComponents(text);
  if (t == 0) return 0;
  return t | rooted;
}

uint16_t ClassifyDrivePath(const char* text) {
  // Namespaces are not recognised after a drive letter: D:/pipe/X is an ordinary drive path.
  const uint16_t t = CheckComponents(text);
  if (t == 0) return 0;
  return BeginsWithOneSeparator(text) ? (t | PATHTYPE_ROOTED) : t;
}

namespace {

// The name begins with exactly two separators. Returns 0 to refuse.
uint16_t ClassifyUncName(const char* name) {
  const char* computer = name + 2;
  const char* end = computer;
  while (Byte(end) != 0 && !IsSeparator(Byte(end))) ++end;
  const uint16_t length = static_cast<uint16_t>(end - computer);
  if (length == 0) return 0;  // nothing but the two separators
  if (length > kMaxComputerNameLength) return 0;
  for (const char* p = computer; p < end; ++p) {
    if (Byte(p) == ':') return 0;
  }

  bool wildcard_computer = false;
  if (HasWildcard(computer, end)) {
    if (length != 1) return 0;
    wildcard_computer = true;
  }

  if (Byte(end) == 0) return PATHTYPE_UNC_COMPUTER | (wildcard_computer ? PATHTYPE_WILDCARD : 0);

  const char* rest = end;
  uint16_t v = MatchNamespace(rest);
  if (v != 0) {
    // Only a mailslot name with something under it may be addressed to every computer at once.
    if (wildcard_computer) {
      if (v != PATHTYPE_NS_MAILSLOT) return 0;
      v |= PATHTYPE_WILDCARD;
    }
    return v | PATHTYPE_UNC;
  }

  if (wildcard_computer) return 0;
  const uint16_t t = ClassifyLocalPath(rest);
  if (t == 0) return 0;
  // Of the path under the computer only the wildcard bit is kept.
  return PATHTYPE_UNC | (t & PATHTYPE_WILDCARD);
}

}  // namespace

uint16_t ClassifyPath(const char* name, uint16_t* type, uint16_t check_chars) {
  uint16_t length = 0;
  while (Byte(name + length) != 0) {
    ++length;
    if (length > kMaxPathNameLength) return kErrorInvalidName;
  }
  if (length == 0) return kErrorInvalidName;

  if (check_chars != 0) {
    for (const char* p = name; Byte(p) != 0; ++p) {
      if (IsInvalidChar(Byte(p))) return kErrorInvalidName;
    }
  }

  uint16_t code = 0;
  if (IsSeparator(Byte(name)) && IsSeparator(Byte(name + 1)) && !IsSeparator(Byte(name + 2))) {
    code = ClassifyUncName(name);
  } else if (HasDrivePrefix(name)) {
    if (length == 2) {
      code = PATHTYPE_DEVICE;  // a drive letter alone
    } else {
      const uint16_t t = ClassifyDrivePath(name + 2);
      code = (t == 0) ? 0 : (t | PATHTYPE_DRIVE);
    }
  } else {
    code = MatchDeviceName(name);
    if (code == 0) code = ClassifyLocalPath(name);
  }

  // No accepted name has code 0, so 0 here always means a refusal.
  if (code == 0) return kErrorInvalidName;
  *type = code;
  return 0;
}
