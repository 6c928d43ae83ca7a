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

void SetEmpty(char* output, uint16_t output_length) {
  if (output_length > 0) output[0] = 0;
}

uint16_t FailEmpty(char* output, uint16_t output_length, uint16_t result) {
  SetEmpty(output, output_length);
  return result;
}

// The canonical text as it is built, with room kept for its terminator.
struct Work {
  char text[kCanonicalWorkSize];
  uint16_t length = 0;

  bool Append(const char* s, uint16_t n) {
    if (static_cast<uint32_t>(length) + n > kWorkLimit) return false;
    memcpy(text + length, s, n);
    length = static_cast<uint16_t>(length + n);
    return true;
  }
};

struct Prefix {
  const char* text = nullptr;  // null: none
  uint16_t type = 0;
  uint16_t length = 0;
};

// What leads a name of a given type and is kept whole, ahead of its components.
enum class Lead : uint8_t {
  kComputerName,   // a UNC name: the two separators and the computer name
  kDrive,          // a rooted or namespace name with a drive, or a drive alone: the drive
  kDriveRelative,  // a drive and a relative path: the drive of a path; a prefix of this kind is joined whole
  kNothing,        // a rooted or namespace name without a drive: all of it goes to the components
  kDevice,         // a device name: the device's own name, the whole name used up
  kRelative,       // a relative path: it is joined to the prefix
};

Lead LeadOf(uint16_t type) {
  if ((type & PATHTYPE_UNC) != 0) return Lead::kComputerName;
  if ((type & (PATHTYPE_NAMESPACE | PATHTYPE_ROOTED)) != 0)
    return (type & PATHTYPE_DRIVE) != 0 ? Lead::kDrive : Lead::kNothing;
  if ((type & PATHTYPE_DEVICE) != 0) return type == PATHTYPE_DEVICE ? Lead::kDrive : Lead::kDevice;
  if ((type & PATHTYPE_DRIVE) != 0) return Lead::kDriveRelative;
  return Lead::kRelative;
}

// How many characters of s lead it and are moved as they stand (0 for a device name or a relative path).
uint16_t LeadLength(const char* s, Lead lead) {
  switch (lead) {
    case Lead::kComputerName:
      return ComputerNamePartLength(s);
    case Lead::kDrive:
    case Lead::kDriveRelative:
      return DrivePartLength(s);
    default:
      return 0;
  }
}

// Classifies the prefix, if there is one. Returns 0 or the classifier's refusal.
uint16_t ReadPrefix(const char* text, Prefix* prefix) {
  if (text == nullptr || text[0] == 0) return 0;
  const uint16_t r = ClassifyPath(text, &prefix->type, 1);
  if (r != 0) return r;
  prefix->text = text;
  prefix->length = Length(text);
  return 0;
}

// A device name is replaced by its own name (AUX is COM1, PRN is LPT1), without a trailing colon.
bool MoveDeviceName(const char* path, Work& work) {
  uint16_t n = Length(path);
  if (n > 0 && path[n - 1] == ':') --n;
  if (SameIgnoringCase(path, "AUX", n)) return work.Append("COM1", 4);
  if (SameIgnoringCase(path, "PRN", n)) return work.Append("LPT1", 4);
  return work.Append(path, n);
}

// Moves the path's leading part into the work text and sets *rest to what follows it. False when it does
// not fit, which only a path or type that breaks the caller's promises can bring about.
bool MoveLeadingPart(const char* path, Lead lead, Work& work, const char** rest) {
  *rest = path;
  if (lead == Lead::kDevice) {
    *rest += Length(path);
    return MoveDeviceName(path, work);
  }
  const uint16_t n = LeadLength(path, lead);
  *rest += n;
  return work.Append(path, n);
}

// A relative path joined to the prefix: the prefix's leading part into the work text, the rest of the
// prefix, a separator and the path into the output, which holds them until the result is delivered.
// Without a prefix, a path with ".." gets the default root as its prefix. Returns 0 or 2123.
uint16_t JoinToPrefix(const char* path, Prefix prefix, Work& work, char* output, uint16_t output_length,
                      bool* default_root, bool* joined) {
  if (prefix.text == nullptr && ContainsDotDot(path)) {
    prefix = Prefix{kDefaultRoot, kDefaultRootType, kDefaultRootLength};
    *default_root = true;
  }
  if (prefix.text == nullptr) return 0;
  const uint16_t path_length = Length(path);
  if (static_cast<uint32_t>(path_length) + prefix.length > output_length) return kErrorBufferTooSmall;

  const Lead lead = LeadOf(prefix.type);
  const uint16_t n = lead == Lead::kDriveRelative ? 0 : LeadLength(prefix.text, lead);
  if (!work.Append(prefix.text, n)) return kErrorBufferTooSmall;

  const char* prefix_rest = prefix.text + n;
  const uint16_t rest_length = Length(prefix_rest);
  const bool separator = rest_length == 0 || !IsSeparator(prefix_rest[rest_length - 1]);
  const uint32_t joined_length = static_cast<uint32_t>(rest_length) + (separator ? 1 : 0) + path_length;
  if (joined_length + 1 > output_length) return kErrorBufferTooSmall;
  memcpy(output, prefix_rest, rest_length);
  if (separator) output[rest_length] = '\\';
  memcpy(output + rest_length + (separator ? 1 : 0), path, path_length);
  output[joined_length] = 0;
  *joined = true;
  return 0;
}

// The leading part keeps its own characters but for 'a' to 'z' and the slash.
void UpperCaseLeadingPart(Work& work) {
  for (uint16_t i = 0; i < work.length; ++i)
    work.text[i] = work.text[i] == '/' ? '\\' : UpperAscii(work.text[i]);
  work.text[work.length] = 0;
}

// The work text into the output, without the default root where it stood in; its type into *type.
uint16_t Deliver(const Work& work, bool default_root, char* output, uint16_t output_length, uint16_t* type) {
  const uint16_t length = Length(work.text);
  const uint16_t cut = default_root ? (length < kDefaultRootLength ? length : kDefaultRootLength) : 0;
  const uint16_t deliver_length = static_cast<uint16_t>(length - cut);
  if (length > output_length || static_cast<uint32_t>(deliver_length) + 1 > output_length)
    return FailEmpty(output, output_length, kErrorBufferTooSmall);
  memcpy(output, work.text + cut, deliver_length + 1);

  uint16_t delivered_type = 0;
  if (ClassifyPath(output, &delivered_type, 0) != 0) return kErrorCanonicalRefused;
  if (type != nullptr) *type = delivered_type;
  return 0;
}

}  // namespace

uint16_t CanonicalizePath(const char* path, char* output, uint16_t output_length, const char* prefix_text,
                          uint16_t* type) {
  Prefix prefix;
  if (uint16_t r = ReadPrefix(prefix_text, &prefix)) return r;

  uint16_t t = type != nullptr ? *type : 0;
  if (t == 0) {
    if (static_cast<uint32_t>(prefix.length) + Length(path) >= kCanonicalWorkSize) return kErrorPathTooLong;
    if (uint16_t r = ClassifyPath(path, &t, 1)) return r;
  }

  Work work;
  const Lead lead = LeadOf(t);
  const char* rest = nullptr;  // what the component step is given of the path
  if (!MoveLeadingPart(path, lead, work, &rest))
    return FailEmpty(output, output_length, kErrorBufferTooSmall);

  bool default_root = false;
  bool joined = false;
  if (lead == Lead::kRelative) {
    if (uint16_t r = JoinToPrefix(path, prefix, work, output, output_length, &default_root, &joined))
      return r;
  }

  UpperCaseLeadingPart(work);
  if (rest[0] != 0 && CanonicalizeComponents(joined ? output : rest, work.text, work.length, work.length,
                                             kWorkLimit, kCanonAllowWildcards) != 0)
    return FailEmpty(output, output_length, kErrorInvalidName);

  return Deliver(work, default_root, output, output_length, type);
}

bool IsServerName(const char* name) {
  char canonical[kServerNameCanonicalSize];
  uint16_t type = 0;
  return CanonicalizePath(name, canonical, sizeof canonical, nullptr, &type) == 0 &&
         type == PATHTYPE_UNC_COMPUTER;
}
