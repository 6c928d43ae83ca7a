// The stand-in redirector. It trusts nothing it is handed: every block and string is resolved through
// the address space with its length before it is read or written.
#include "standin/redirector.h"

#include <string.h>

#include <optional>
#include <string_view>
#include <utility>

#include "machine/bytes.h"
#include "machine/error_numbers.h"
#include "machine/records.h"
#include "standin/far_string.h"

namespace standin {
namespace {

void Answer(machine::Int21Frame& f, uint16_t error) {
  f.carry = error != 0;
  f.ax = error;
}

// The NUL-terminated string at p, if it ends inside its block within kRedirectorMaxString characters.
std::optional<std::string> ReadString(machine::FarPtr p) {
  return ReadFarString(p, kRedirectorMaxString + 1);
}

}  // namespace

Redirector::Redirector(std::string computer_name, TimeTransport& transport)
    : computer_name_(std::move(computer_name)), transport_(transport) {
  // The settings allow no longer name; the cut keeps the name inside its field whatever a caller passes.
  if (computer_name_.size() > kWorkstationNameFieldSize - 1)
    computer_name_.resize(kWorkstationNameFieldSize - 1);
}

void Redirector::Service(machine::Int21Frame& f) {
  switch (f.ax) {
    case kRedirectorWorkstationInfo:
      return WorkstationInfo(f);
    case kRedirectorRemoteApi:
      return RemoteApi(f);
    default:
      return AnswerInvalidFunction(f);
  }
}

void Redirector::WorkstationInfo(machine::Int21Frame& f) {
  f.dx = kWorkstationInfoSize;
  if (f.bx != kWorkstationInfoLevel) return Answer(f, kRedirectorBadLevel);
  if (f.cx < kWorkstationInfoSize) return Answer(f, kErrorBufferTooSmall);
  const machine::FarPtr block{f.di, f.es};
  uint8_t* p = machine::ResolveWrite(block, kWorkstationInfoSize);
  if (p == nullptr) return Answer(f, kRedirectorBadAddress);
  memset(p, 0, kWorkstationInfoSize);
  memcpy(p + kWorkstationNameField, computer_name_.c_str(), computer_name_.size() + 1);
  const machine::FarPtr name = block + kWorkstationNameField;
  PutLe16(p + kWorkstationNamePointer, name.offset);
  PutLe16(p + kWorkstationNamePointer + 2, name.segment);
  Answer(f, 0);
}

void Redirector::RemoteApi(machine::Int21Frame& f) {
  if (f.cx != kTimeOfDayApiNumber) return Answer(f, kRedirectorUnknownApi);

  const std::optional<std::string> parameter_descriptor = ReadString(machine::FarPtr{f.si, f.ds});
  const std::optional<std::string> data_descriptor = ReadString(machine::FarPtr{f.di, f.ds});
  if (!parameter_descriptor || !data_descriptor) return Answer(f, kRedirectorBadAddress);
  if (*parameter_descriptor != kTimeOfDayParamDescriptor || *data_descriptor != kTimeOfDayDataDescriptor ||
      f.dx != 0)
    return Answer(f, kErrorInvalidParameter);

  // ES:BX points at the server-name pointer, the last field of the parameter block.
  if (f.bx < kTimeOfDayParamServer) return Answer(f, kRedirectorBadAddress);
  const uint8_t* block = machine::ResolveRead(
      machine::FarPtr{static_cast<uint16_t>(f.bx - kTimeOfDayParamServer), f.es}, kTimeOfDayParamsSize);
  if (block == nullptr) return Answer(f, kRedirectorBadAddress);
  const uint16_t length = GetLe16(block + kTimeOfDayParamLength);
  const machine::FarPtr buffer{GetLe16(block + kTimeOfDayParamBuffer),
                               GetLe16(block + kTimeOfDayParamBuffer + 2)};
  const machine::FarPtr server_pointer{GetLe16(block + kTimeOfDayParamServer),
                                       GetLe16(block + kTimeOfDayParamServer + 2)};

  const std::optional<std::string> server = ReadString(server_pointer);
  if (!server) return Answer(f, kRedirectorBadAddress);
  if (server->size() < 3 || !IsSeparator((*server)[0]) || !IsSeparator((*server)[1]) ||
      ComputerNameOf(*server).empty())
    return Answer(f, kErrorInvalidComputerName);

  // Never more than L bytes: a buffer too short for the whole record gets nothing.
  if (length < sizeof(TimeOfDayInfo)) return Answer(f, kErrorBufferTooSmall);
  uint8_t* out = machine::ResolveWrite(buffer, sizeof(TimeOfDayInfo));
  if (out == nullptr) return Answer(f, kRedirectorBadAddress);

  TimeOfDayInfo reply;
  const uint16_t result = transport_.RequestTimeOfDay(ComputerNameOf(*server), &reply);
  if (result != 0) return Answer(f, result);
  memcpy(out, reply.bytes, sizeof reply.bytes);
  Answer(f, 0);
}

}  // namespace standin
