// The stand-in OS/2 kernel and network library behind os2::Dos16SetDateTime and os2::NETREMOTETOD.
#pragma once

#include "standin/time_transport.h"
#include "standin/workstation_clock.h"

namespace standin {

// A null transport is a workstation without network software.
struct Os2StandIn {
  WorkstationClock* clock = nullptr;
  TimeTransport* transport = nullptr;
};
void InstallOs2(Os2StandIn* os2);

}  // namespace standin
