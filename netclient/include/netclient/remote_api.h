// A remote API request, carried to the server by the DOS network redirector.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

// `parameters` points at the server-name far pointer at the head of the parameter block; the parameters
// the parameter descriptor lists lie below it, in descriptor order at falling addresses. The descriptors
// must share one segment (the redirector is given only the parameter descriptor's); the auxiliary one may
// be null. The server must be another computer, named by two separators and a bare computer name; the
// redirector then receives the block as the caller built it, name string included. Returns 0, 50 when the
// server is this workstation, 2351 for a name that is no bare computer name, 2138 when no redirector
// answers, or the redirector's own number.
uint16_t RemoteApiCall(uint16_t api_number, machine::FarPtr parameters, machine::FarPtr parameter_descriptor,
                       machine::FarPtr data_descriptor, machine::FarPtr auxiliary_descriptor);
