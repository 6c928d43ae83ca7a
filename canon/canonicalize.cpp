#include "canon/canonicalize.h"

#include <string.h>

#include "canon/components.h"
#include "machine/bytes.h"

namespace {

constexpr uint16_t kWorkLimit = kCanonicalWorkSize - 1;  // the last byte, for the terminator

// Stands in as the prefix of a relative path with ".." and no prefix, so that ".." has a root to climb
// to; its three characters are taken off again before delivery.
constexpr char kDefaultRoot[] = "X:\\";
constexpr uint16_t kDefaultRootLength = 3;
constexpr uint16_t kDefaultRootType = PATHTYPE_PATH | PATHTYPE_DRIVE | PATHTYPE_ROOTED;
static_assert(sizeof kDefaultRoot == kDefaultRootLength + 1);

constexpr uint16_t kDrivePartLength = 2;

// Length of s, saturating at 0xFFFF so that no sum of lengths wraps.
uint16_t Length(const char* s) {
  uint16_t n = 0;
  while (n < 0xFFFF && s[n] != 0) ++n;
  return n;
}

// The first two characters, never past the terminator.
uint16_t DrivePartLength(const char* s) {
  uint16_t n = 0;
  while (n < kDrivePartLength && s[n] != 0) ++n;
  return n;
}

// The first two characters and everything up to the next separator or the end.
uint16_t ComputerNamePartLength(const char* s) {
  uint16_t n = DrivePartLength(s);
  if (n < kDrivePartLength) return n;
  while (n < 0xFFFF && s[n] != 0 && !IsSeparator(s[n])) ++n;
  return n;
}

bool ContainsDotDot(const char* s) {
  for (; s[0] != 0; ++s)
    if (s[0] == '.' && s[1] == '.') return true;
  return false;
}

// Agreement over at most n characters without regard to ASCII case, stopping at the end of either.
bool SameIgnoringCase(const char* a, const char* b, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

// Appends n characters of text to work at w, keeping room for the terminator.
bool Append(char* work, uint16_t& w, const char* text, uint16_t n) {
  if (static_cast<uint32_t>(w) + n > kWorkLimit) return false;
  memcpy(work + w, text, n);
  w = static_cast<uint16_t>(w + n);
  return true;
}

void SetEmpty(char* output, uint16_t output_length) {
  if (output_length > 0) output[0] = 0;
}

uint16_t FailEmpty(char* output, uint16_t output_length, uint16_t result) {
  SetEmpty(output, output_length);
  return result;
}

}  // namespace

uint16_t CanonicalizePath(const char* path, char* output, uint16_t output_length, const char* prefix,
                          uint16_t* type) {
  uint16_t prefix_type = 0;
  uint16_t prefix_length = 0;
  if (prefix != nullptr && prefix[0] == 0) prefix = nullptr;
  if (prefix != nullptr) {
    const uint16_t r = ClassifyPath(prefix, &prefix_type, 1);
    if (r != 0) return r;
    prefix_length = Length(prefix);
  }

  uint16_t t = type != nullptr ? *type : 0;
  if (t == 0) {
    if (static_cast<uint32_t>(prefix_length) + Length(path) >= kCanonicalWorkSize) return kErrorPathTooLong;
    const uint16_t r = ClassifyPath(path, &t, 1);
    if (r != 0) return r;
  }

  char work[kCanonicalWorkSize];
  uint16_t w = 0;
  const char* rest = path;  // what is left of the path for the component step
  bool relative = false;
  bool fits = true;

  // The leading part of the path. A path or type that breaks the caller's promises may not fit the
  // work buffer; it is refused as a text that does not fit.
  if ((t & PATHTYPE_UNC) != 0) {
    const uint16_t n = ComputerNamePartLength(path);
    fits = Append(work, w, path, n);
    rest += n;
  } else if ((t & (PATHTYPE_NAMESPACE | PATHTYPE_ROOTED)) != 0) {
    if ((t & PATHTYPE_DRIVE) != 0) {
      const uint16_t n = DrivePartLength(path);
      fits = Append(work, w, path, n);
      rest += n;
    }
  } else if ((t & PATHTYPE_DEVICE) != 0) {
    if (t == PATHTYPE_DEVICE) {
      const uint16_t n = DrivePartLength(path);
      fits = Append(work, w, path, n);
      rest += n;
    } else {
      const uint16_t length = Length(path);
      uint16_t n = length;
      if (n > 0 && path[n - 1] == ':') --n;
      if (SameIgnoringCase(path, "AUX", n)) {
        fits = Append(work, w, "COM1", 4);
      } else if (SameIgnoringCase(path, "PRN", n)) {
        fits = Append(work, w, "LPT1", 4);
      } else {
        fits = Append(work, w, path, n);
      }
      rest += length;
    }
  } else if ((t & PATHTYPE_DRIVE) != 0) {
    const uint16_t n = DrivePartLength(path);
    fits = Append(work, w, path, n);
    rest += n;
  } else {
    relative = true;
  }
  if (!fits) return FailEmpty(output, output_length, kErrorBufferTooSmall);

  bool default_root = false;
  bool joined = false;
  if (relative) {
    if (prefix == nullptr && ContainsDotDot(path)) {
      prefix = kDefaultRoot;
      prefix_type = kDefaultRootType;
      prefix_length = kDefaultRootLength;
      default_root = true;
    }
    if (prefix != nullptr) {
      const uint16_t path_length = Length(path);
      if (static_cast<uint32_t>(path_length) + prefix_length > output_length) return kErrorBufferTooSmall;

      uint16_t n = 0;
      if ((prefix_type & PATHTYPE_UNC) != 0) {
        n = ComputerNamePartLength(prefix);
      } else if ((prefix_type & (PATHTYPE_NAMESPACE | PATHTYPE_ROOTED)) != 0) {
        if ((prefix_type & PATHTYPE_DRIVE) != 0) n = DrivePartLength(prefix);
      } else if (prefix_type == PATHTYPE_DEVICE) {
        n = DrivePartLength(prefix);
      }
      if (!Append(work, w, prefix, n)) return kErrorBufferTooSmall;

      // The output holds the joined text until the result is delivered.
      const char* prefix_rest = prefix + n;
      const uint16_t rest_length = Length(prefix_rest);
      const bool separator = rest_length == 0 || !IsSeparator(prefix_rest[rest_length - 1]);
      const uint32_t joined_length = static_cast<uint32_t>(rest_length) + (separator ? 1 : 0) + path_length;
      if (joined_length + 1 > output_length) return kErrorBufferTooSmall;
      memcpy(output, prefix_rest, rest_length);
      if (separator) output[rest_length] = '\\';
      memcpy(output + rest_length + (separator ? 1 : 0), path, path_length);
      output[joined_length] = 0;
      joined = true;
    }
  }

  // The leading part keeps its own characters but for 'a' to 'z' and the slash.
  for (uint16_t i = 0; i < w; ++i) work[i] = work[i] == '/' ? '\\' : UpperAscii(work[i]);
  work[w] = 0;

  const char* source = joined ? output : rest;
  if ((relative ? path[0] : rest[0]) != 0) {
    if (CanonicalizeComponents(source, work, w, w, kWorkLimit, CANONFLAG_WILDCARDS) != 0) {
      return FailEmpty(output, output_length, kErrorInvalidName);
    }
  }

  const uint16_t length = Length(work);
  const uint16_t cut = default_root ? (length < kDefaultRootLength ? length : kDefaultRootLength) : 0;
  const char* deliver = work + cut;
  const uint16_t deliver_length = static_cast<uint16_t>(length - cut);
  if (length > output_length || static_cast<uint32_t>(deliver_length) + 1 > output_length) {
    return FailEmpty(output, output_length, kErrorBufferTooSmall);
  }
  memcpy(output, deliver, deliver_length + 1);

  uint16_t delivered_type = 0;
  if (ClassifyPath(output, &delivered_type, 0) != 0) return kErrorCanonicalRefused;
  if (type != nullptr) *type = delivered_type;
  return 0;
}
