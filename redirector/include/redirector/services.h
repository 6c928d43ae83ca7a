// The redirector's two services, workstation information and the remote API call, as INT 21h raises them
// (machine/redirector.h): their parameter checks, their error numbers and their answers, reached through
// the machine's far memory alone. The stand-in redirector and QREDIR's resident part both answer by them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "machine/machine.h"
#include "machine/records.h"
#include "machine/redirector.h"

namespace redirector {

// Carries the time-of-day request for the computer `name` (`length` bytes, 1 to 253, NUL-terminated):
// 0 with *reply filled, or an error number, which the caller is given unchanged.
using CarryTimeOfDay = uint16_t (*)(const char* name, size_t length, TimeOfDayInfo* reply);

// Answers the call in `frame`: AX = kRedirectorWorkstationInfo or kRedirectorRemoteApi; any other AX
// answers kErrorInvalidFunction. Sets AX (0 or the error number) and the carry flag, and for workstation
// information DX whatever the outcome. A block, string or buffer of the caller is used only when it lies
// whole in one segment other than segment 0 (the interrupt vectors) and the machine can reach it; a
// refusal writes nothing of the caller's.
//
// `computer_name` is kWorkstationNameFieldSize bytes, the name NUL-padded, copied whole into the
// workstation block; `carry` carries a time-of-day request that passes every check.
void Serve(machine::Int21Frame& frame, const char* computer_name, CarryTimeOfDay carry);

}  // namespace redirector
