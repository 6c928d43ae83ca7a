#include "dos/redirector_call.h"

#include "machine/error_numbers.h"
#include "machine/machine.h"

uint16_t RedirectorCall(DosRegisters& registers, DosSegments& segments) {
  {
    machine::Mapping registers_map(&registers, sizeof registers);
    machine::Mapping segments_map(&segments, sizeof segments);
    DosRegisterCall(registers_map.At(), registers_map.At(), segments_map.At());
  }
  if (GetRegister(registers, DosRegisterWord::CF) == 0) return 0;
  // Carry set is a failure whatever AX holds: AX = 0 would otherwise read as success, and the caller would
  // go on to read a reply nobody wrote.
  const uint16_t error = GetRegister(registers, DosRegisterWord::AX);
  if (error == 0) return kErrorGeneralFailure;
  return error == kErrorInvalidFunction ? kErrorNoNetwork : error;
}
