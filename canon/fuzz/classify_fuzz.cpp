// Feeds arbitrary names to ClassifyPath and checks what must hold for every name: the name is read only
// up to its terminator (the copy ends there, so AddressSanitizer sees any read past it) and never
// written, the result is 0 or 123, a refusal leaves the type word alone, every accepted code is one the
// classifier is documented to produce, the invalid-character test only adds refusals, and the two
// separators are interchangeable.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "../known_path_types.h"
#include "canon/path_type.h"

namespace {

struct Outcome {
  uint16_t result;
  uint16_t type;
};

Outcome Classify(const char* name, size_t length, uint16_t sentinel, uint16_t check_chars) {
  std::unique_ptr<char[]> copy(new char[length + 1]);
  memcpy(copy.get(), name, length + 1);
  uint16_t type = sentinel;
  const uint16_t result = ClassifyPath(copy.get(), &type, check_chars);
  if (memcmp(copy.get(), name, length + 1) != 0) abort();
  if (result != 0 && result != kErrorInvalidName) abort();
  if (result != 0 && type != sentinel) abort();
  if (result == 0 && !IsKnownCode(type)) abort();
  return {result, type};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The name ends at the first NUL of the input.
  const size_t length = strnlen(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<char[]> name(new char[length + 1]);
  memcpy(name.get(), data, length);
  name[length] = '\0';

  // A sentinel taken from the input too, so that no fixed value can hide a stray write.
  const uint16_t sentinel =
      size > length + 2 ? static_cast<uint16_t>(data[length + 1] | data[length + 2] << 8) : 0xBEEF;

  const Outcome plain = Classify(name.get(), length, sentinel, 0);
  const Outcome checked = Classify(name.get(), length, sentinel, 0x0100);
  if (checked.result == 0 && (plain.result != 0 || plain.type != checked.type)) abort();

  for (size_t i = 0; i < length; ++i) {
    if (name[i] == '/')
      name[i] = '\\';
    else if (name[i] == '\\')
      name[i] = '/';
  }
  const Outcome swapped = Classify(name.get(), length, sentinel, 0);
  if (swapped.result != plain.result || (plain.result == 0 && swapped.type != plain.type)) abort();
  return 0;
}
