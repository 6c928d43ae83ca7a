#include "netclient/remote_api.h"

#include "canon/canonicalize.h"
#include "dos/redirector_call.h"
#include "machine/redirector.h"
#include "netclient/errors.h"
#include "netclient/server_locality.h"

namespace {

// The string's length up to its NUL; a string that runs out of its block is a protection fault.
uint16_t FarLength(machine::FarPtr s) {
  uint16_t n = 0;
  while (machine::PeekByte(s + n) != 0) ++n;
  return n;
}

// Only a name whose canonical form is two separators and a computer name goes to the redirector.
bool IsBareComputerName(machine::FarPtr server) {
  const uint16_t length = FarLength(server);
  const uint8_t* name = machine::ResolveRead(server, static_cast<uint16_t>(length + 1));
  return name != nullptr && IsServerName(reinterpret_cast<const char*>(name));
}

}  // namespace

uint16_t RemoteApiCall(uint16_t api_number, machine::FarPtr parameters, machine::FarPtr parameter_descriptor,
                       machine::FarPtr data_descriptor, machine::FarPtr auxiliary_descriptor) {
  const machine::FarPtr server{machine::PeekWord(parameters), machine::PeekWord(parameters + 2)};
  const uint16_t locality = ServerLocality(server);
  if (locality == kLocalityLocal) return kErrorNotSupported;
  if (locality != kLocalityRemote) return locality;
  if (!IsBareComputerName(server)) return kErrorInvalidComputerName;

  DosRegisters registers = {};
  DosSegments segments = {};
  SetRegister(registers, DosRegisterWord::AX, kRedirectorRemoteApi);
  SetRegister(registers, DosRegisterWord::BX, parameters.offset);
  SetRegister(registers, DosRegisterWord::CX, api_number);
  SetRegister(registers, DosRegisterWord::DX, auxiliary_descriptor.offset);
  SetRegister(registers, DosRegisterWord::SI, parameter_descriptor.offset);
  SetRegister(registers, DosRegisterWord::DI, data_descriptor.offset);
  SetSegment(segments, DosSegmentWord::ES, parameters.segment);
  SetSegment(segments, DosSegmentWord::DS, parameter_descriptor.segment);
  return RedirectorCall(registers, segments);
}
