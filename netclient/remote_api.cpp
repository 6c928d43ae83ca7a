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
  if (locality == LOCALITY_LOCAL) return NETERR_NOT_SUPPORTED;
  if (locality != LOCALITY_REMOTE) return locality;
  if (!IsBareComputerName(server)) return kErrorInvalidComputerName;

  DosRegisters registers = {};
  DosSegments segments = {};
  SetRegister(registers, DOSREG_AX, kRedirectorRemoteApi);
  SetRegister(registers, DOSREG_BX, parameters.offset);
  SetRegister(registers, DOSREG_CX, api_number);
  SetRegister(registers, DOSREG_DX, auxiliary_descriptor.offset);
  SetRegister(registers, DOSREG_SI, parameter_descriptor.offset);
  SetRegister(registers, DOSREG_DI, data_descriptor.offset);
  SetSegment(segments, DOSSEG_ES, parameters.segment);
  SetSegment(segments, DOSSEG_DS, parameter_descriptor.segment);
  return RedirectorCall(registers, segments);
}
