// Whether a server name names this workstation, another computer, or nothing valid; and the redirector's
// workstation information it is decided from.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

// Results of ServerLocality besides error numbers.
inline constexpr uint16_t kLocalityLocal = 0;  // no server named, or this workstation
inline constexpr uint16_t kLocalityRemote = 0xFFFF;

// `server` may be null. Asks the redirector afresh for the workstation's name on every call that gets as
// far as comparing; never writes the name. A time request asks twice: NETREMOTETOD asks to refuse this
// workstation with 2106, and RemoteApiCall, an entry of its own that takes no caller's word for it, asks
// again to refuse it with 50. Nothing is cached between the two.
uint16_t ServerLocality(machine::FarPtr server);

// The workstation information of `server` (null: this workstation) at `level` into `buffer`. The value the
// service leaves in DX goes to the word at `dx_word` after every call of the service, failed or not.
// Returns 0; 50 for a server that is not this workstation (buffer and DX word untouched); 2138 when no
// redirector answers; otherwise the service's number, 234 included.
uint16_t LocalWkstaInfo(machine::FarPtr server, uint16_t level, machine::FarPtr buffer,
                        uint16_t buffer_length, machine::FarPtr dx_word);

// A hook before ServerLocality asks the redirector, where a check of the network software's state would
// go: a nonzero answer would end ServerLocality with that number. This system has no such state, so the
// hook always answers 0 and writes nothing to `scratch`.
uint16_t NetworkStateCheck(machine::FarPtr scratch);
