// The redirector's two services, with the checks and error numbers of the stand-in redirector in the
// same order. The caller's memory is reached through far pointers; every block and string must lie in
// one segment that is not segment 0, which holds the interrupt vectors.
#include "resident.h"

#include <stddef.h>

#include "machine/error_numbers.h"

namespace qredir {

Settings settings;

namespace {

using machine::FarPtr;

constexpr uint16_t kMaxString = 255;
// Below the server-name pointer in the parameter block: the reply length L, then the reply pointer r.
constexpr uint16_t kLengthBelow = 6;
constexpr uint16_t kReplyBelow = 4;

// The length of the string at `p`, or -1 when it does not end within kMaxString characters inside its
// segment, or lies in segment 0.
int StringLength(FarPtr p) {
  if (p.segment == 0) return -1;
  for (uint16_t n = 0; n <= kMaxString; ++n) {
    if (uint32_t{p.offset} + n > 0xFFFF) return -1;
    if (machine::PeekByte(p + n) == 0) return n;
  }
  return -1;
}

bool SameString(FarPtr p, const char* expected) {
  for (uint16_t i = 0;; ++i) {
    if (machine::PeekByte(p + i) != static_cast<uint8_t>(expected[i])) return false;
    if (expected[i] == '\0') return true;
  }
}

bool IsSeparator(uint8_t c) {
  return c == '\\' || c == '/';
}

uint16_t WorkstationInfo(const machine::Int21Frame& f) {
  if (f.bx != kWorkstationInfoLevel) return kRedirectorBadLevel;
  if (f.cx < kWorkstationInfoSize) return kErrorBufferTooSmall;
  if (f.es == 0 || f.di > 0x10000 - kWorkstationInfoSize) return kRedirectorBadAddress;
  const FarPtr block{f.di, f.es};
  for (uint16_t i = 0; i < kWorkstationInfoSize; ++i) machine::PokeByte(block + i, 0);
  machine::PokeWord(block + kWorkstationNamePointer, static_cast<uint16_t>(f.di + kWorkstationNameField));
  machine::PokeWord(block + kWorkstationNamePointer + 2, f.es);
  for (uint16_t i = 0; i < kWorkstationNameFieldSize; ++i)
    machine::PokeByte(block + kWorkstationNameField + i, static_cast<uint8_t>(settings.computer_name[i]));
  return 0;
}

uint16_t RemoteApi(const machine::Int21Frame& f) {
  if (f.cx != kTimeOfDayApiNumber) return kRedirectorUnknownApi;
  const FarPtr parameter_descriptor{f.si, f.ds};
  const FarPtr data_descriptor{f.di, f.ds};
  if (StringLength(parameter_descriptor) < 0 || StringLength(data_descriptor) < 0)
    return kRedirectorBadAddress;
  if (f.dx != 0 || !SameString(parameter_descriptor, kTimeOfDayParamDescriptor) ||
      !SameString(data_descriptor, kTimeOfDayDataDescriptor))
    return kErrorInvalidParameter;

  if (f.es == 0 || f.bx < kLengthBelow || f.bx > 0x10000 - kReplyBelow) return kRedirectorBadAddress;
  const FarPtr block{f.bx, f.es};
  const uint16_t reply_length = machine::PeekWord(FarPtr{static_cast<uint16_t>(f.bx - kLengthBelow), f.es});
  const FarPtr reply_pointer{static_cast<uint16_t>(f.bx - kReplyBelow), f.es};
  const FarPtr reply{machine::PeekWord(reply_pointer), machine::PeekWord(reply_pointer + 2)};
  const FarPtr server{machine::PeekWord(block), machine::PeekWord(block + 2)};
  const int server_length = StringLength(server);
  if (server_length < 0) return kRedirectorBadAddress;

  // Two separators, then the computer name up to the next separator or the end.
  if (server_length < 3 || !IsSeparator(machine::PeekByte(server)) ||
      !IsSeparator(machine::PeekByte(server + 1)))
    return kErrorInvalidComputerName;
  static char name[kMaxString + 1];  // static: the resident stack is small
  size_t length = 0;
  for (uint8_t c;
       (c = machine::PeekByte(server + static_cast<uint16_t>(2 + length))) != 0 && !IsSeparator(c);)
    name[length++] = static_cast<char>(c);
  if (length == 0) return kErrorInvalidComputerName;
  name[length] = '\0';

  if (reply_length < kTimeOfDayInfoSize) return kErrorBufferTooSmall;
  if (reply.segment == 0 || reply.offset > 0x10000 - kTimeOfDayInfoSize) return kRedirectorBadAddress;

  TimeOfDayInfo time;
  const uint16_t error = settings.link(name, length, &time);
  if (error != 0) return error;
  for (uint16_t i = 0; i < kTimeOfDayInfoSize; ++i) machine::PokeByte(reply + i, time.bytes[i]);
  return 0;
}

}  // namespace

}  // namespace qredir

extern "C" {

machine::Int21Frame qredir_caller;

// The offsets entry.S uses.
static_assert(offsetof(machine::Int21Frame, ax) == 0 && offsetof(machine::Int21Frame, dx) == 6 &&
              offsetof(machine::Int21Frame, es) == 12 && offsetof(machine::Int21Frame, ds) == 14 &&
              offsetof(machine::Int21Frame, carry) == 16 && sizeof(bool) == 1);

void QredirServe() {
  machine::Int21Frame& f = qredir_caller;
  uint16_t error;
  if (f.ax == kRedirectorWorkstationInfo) {
    error = qredir::WorkstationInfo(f);
    f.dx = kWorkstationInfoSize;  // whatever the outcome
  } else {
    error = qredir::RemoteApi(f);
  }
  f.ax = error;
  f.carry = error != 0;
}
}
