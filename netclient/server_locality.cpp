/*
 * Decides whether a server name means this workstation by asking the redirector for the
 * workstation's own name and comparing the two. ServerLocality and LocalWkstaInfo call each other:
 * the first passes a null server to the second, which checks it with the first again, and the null
 * test there ends the recursion before another request is made.
 */
#include "netclient/server_locality.h"

#include "dos/redirector_call.h"
#include "machine/bytes.h"
#include "machine/redirector.h"
#include "netclient/compare_no_case.h"
#include "netclient/errors.h"

uint16_t NetworkStateCheck(machine::FarPtr) {
  return 0;
}

uint16_t ServerLocality(machine::FarPtr server) {
  uint16_t scratch = 0;
  uint16_t state;
  {
    machine::Mapping scratch_map(&scratch, sizeof scratch);
    state = NetworkStateCheck(scratch_map.At());
  }
  if (state != 0) return state;

  if (server.IsNull() || machine::PeekByte(server) == 0) return kLocalityLocal;
  // The second byte is read only if the first is a separator, so a name is never read past its
  // NUL.
  if (!IsSeparator(machine::PeekByte(server)) || !IsSeparator(machine::PeekByte(server + 1)))
    return kErrorInvalidComputerName;

  uint8_t info[kWorkstationInfoSize] = {};
  uint16_t dx = 0;
  machine::Mapping info_map(info, sizeof info);
  machine::Mapping dx_map(&dx, sizeof dx);
  const uint16_t result =
      LocalWkstaInfo(machine::FarPtr{}, kWorkstationInfoLevel, info_map.At(), sizeof info, dx_map.At());
  if (result != 0 && result != kErrorMoreData) return result;

  // The name may lie inside `info`, which stays mapped until the comparison is done.
  const machine::FarPtr name{GetLe16(info + kWorkstationNamePointer),
                             GetLe16(info + kWorkstationNamePointer + 2)};
  // A reply without a name (or a redirector that left the block as it was) cannot be this workstation's:
  // the server is taken to be another computer.
  if (name.IsNull()) return kLocalityRemote;
  // Skips the two separators and compares the rest whole, so \\WKSTA\SHARE counts as another
  // computer even on WKSTA.
  return CompareNoCase(name, server + 2) == 0 ? kLocalityLocal : kLocalityRemote;
}

uint16_t LocalWkstaInfo(machine::FarPtr server, uint16_t level, machine::FarPtr buffer,
                        uint16_t buffer_length, machine::FarPtr dx_word) {
  // Turns every result but local into 50, the 2351 of a malformed name included.
  if (ServerLocality(server) != kLocalityLocal) return kErrorNotSupported;

  DosRegisters registers = {};
  DosSegments segments = {};
  SetRegister(registers, DosRegisterWord::AX, kRedirectorWorkstationInfo);
  SetRegister(registers, DosRegisterWord::BX, level);
  SetRegister(registers, DosRegisterWord::CX, buffer_length);
  SetRegister(registers, DosRegisterWord::DI, buffer.offset);
  SetSegment(segments, DosSegmentWord::ES, buffer.segment);
  const uint16_t result = RedirectorCall(registers, segments);
  machine::PokeWord(dx_word, GetRegister(registers, DosRegisterWord::DX));
  return result;
}
