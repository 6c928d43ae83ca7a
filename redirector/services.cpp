// The checks run in one order, on which the number a faulty call gets depends: the function's own
// arguments, the descriptors, the parameter block, the server name, the reply buffer. Only a request that
// passes them all is carried.
#include "redirector/services.h"

#include "machine/bytes.h"
#include "machine/error_numbers.h"
#include "machine/far_compare.h"
#include "machine/redirector.h"

namespace redirector {
namespace {

using machine::FarPtr;
using machine::SameFarBytes;

// Whether [p, p + length) lies in one segment, not segment 0, and the machine can reach it.
bool Usable(FarPtr p, uint16_t length, machine::Access access) {
  return p.segment != 0 && uint32_t{p.offset} + length <= 0x10000 && machine::Reachable(p, length, access);
}

// The length of the string at `p`, or -1 when it does not end within kRedirectorMaxString characters in
// usable memory.
int StringLength(FarPtr p) {
  for (uint16_t n = 0; n <= kRedirectorMaxString; ++n) {
    if (uint32_t{p.offset} + n > 0xFFFF || !Usable(p + n, 1, machine::Access::kRead)) return -1;
    if (machine::PeekByte(p + n) == 0) return n;
  }
  return -1;
}

FarPtr PeekFarPtr(FarPtr p) {
  return FarPtr{machine::PeekWord(p), machine::PeekWord(p + 2)};
}

uint16_t WorkstationInfo(const machine::Int21Frame& f, const char* computer_name) {
  if (f.bx != kWorkstationInfoLevel) return kRedirectorBadLevel;
  if (f.cx < kWorkstationInfoSize) return kErrorBufferTooSmall;
  const FarPtr block{f.di, f.es};
  if (!Usable(block, kWorkstationInfoSize, machine::Access::kReadWrite)) return kRedirectorBadAddress;
  // Zeros but the name's field; then the far pointer to that field.
  for (uint16_t i = 0; i < kWorkstationInfoSize; ++i) {
    const uint16_t in_name = static_cast<uint16_t>(i - kWorkstationNameField);
    machine::PokeByte(block + i,
                      in_name < kWorkstationNameFieldSize ? static_cast<uint8_t>(computer_name[in_name]) : 0);
  }
  machine::PokeWord(block + kWorkstationNamePointer, static_cast<uint16_t>(f.di + kWorkstationNameField));
  machine::PokeWord(block + kWorkstationNamePointer + 2, f.es);
  return 0;
}

// The computer name of the request, copied out of the caller's memory: static, as QREDIR's resident
// stack is small; one request is served at a time.
char computer[kRedirectorMaxString + 1];

uint16_t RemoteApi(const machine::Int21Frame& f, CarryTimeOfDay carry) {
  if (f.cx != kTimeOfDayApiNumber) return kRedirectorUnknownApi;
  const FarPtr parameter_descriptor{f.si, f.ds};
  const FarPtr data_descriptor{f.di, f.ds};
  if (StringLength(parameter_descriptor) < 0 || StringLength(data_descriptor) < 0)
    return kRedirectorBadAddress;
  if (f.dx != 0 ||
      !SameFarBytes(parameter_descriptor, kTimeOfDayParamDescriptor, sizeof kTimeOfDayParamDescriptor) ||
      !SameFarBytes(data_descriptor, kTimeOfDayDataDescriptor, sizeof kTimeOfDayDataDescriptor))
    return kErrorInvalidParameter;

  // ES:BX points at the server-name pointer, the last field of the parameter block.
  if (f.bx < kTimeOfDayParamServer) return kRedirectorBadAddress;
  const FarPtr block{static_cast<uint16_t>(f.bx - kTimeOfDayParamServer), f.es};
  if (!Usable(block, kTimeOfDayParamsSize, machine::Access::kRead)) return kRedirectorBadAddress;
  const uint16_t reply_length = machine::PeekWord(block + kTimeOfDayParamLength);
  const FarPtr reply = PeekFarPtr(block + kTimeOfDayParamBuffer);
  const FarPtr server = PeekFarPtr(block + kTimeOfDayParamServer);
  if (StringLength(server) < 0) return kRedirectorBadAddress;

  // Two separators, then the computer name up to the next separator or the end (a name shorter than
  // three characters fails one or the other).
  if (!IsSeparator(machine::PeekByte(server)) || !IsSeparator(machine::PeekByte(server + 1)))
    return kErrorInvalidComputerName;
  size_t length = 0;
  for (uint8_t c;
       (c = machine::PeekByte(server + static_cast<uint16_t>(2 + length))) != 0 && !IsSeparator(c);)
    computer[length++] = static_cast<char>(c);
  if (length == 0) return kErrorInvalidComputerName;
  computer[length] = '\0';

  // Never more than L bytes: a buffer too short for the whole record gets nothing.
  if (reply_length < kTimeOfDayInfoSize) return kErrorBufferTooSmall;
  if (!Usable(reply, kTimeOfDayInfoSize, machine::Access::kReadWrite)) return kRedirectorBadAddress;

  TimeOfDayInfo time;
  const uint16_t error = carry(computer, length, &time);
  if (error != 0) return error;
  for (uint16_t i = 0; i < kTimeOfDayInfoSize; ++i) machine::PokeByte(reply + i, time.bytes[i]);
  return 0;
}

}  // namespace

void Serve(machine::Int21Frame& frame, const char* computer_name, CarryTimeOfDay carry) {
  uint16_t error = kErrorInvalidFunction;
  if (frame.ax == kRedirectorWorkstationInfo) {
    error = WorkstationInfo(frame, computer_name);
    frame.dx = kWorkstationInfoSize;
  } else if (frame.ax == kRedirectorRemoteApi) {
    error = RemoteApi(frame, carry);
  }
  frame.ax = error;
  frame.carry = error != 0;
}

}  // namespace redirector
