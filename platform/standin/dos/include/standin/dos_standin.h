// The stand-in DOS behind INT 21h: the services the programs use, answered from the workstation clock and
// the host's standard output.
#pragma once

#include <stdint.h>

#include <optional>

#include "machine/machine.h"
#include "standin/civil_time.h"
#include "standin/int21.h"
#include "standin/workstation_clock.h"

namespace standin {

// Clock, version, print string, terminate, country information; AH = 5Fh goes to the redirector, if the
// workstation has one.
class DosStandIn : public Int21Handler {
 public:
  DosStandIn(uint8_t major, uint8_t minor, WorkstationClock& clock, Int21Handler* redirector)
      : major_(major), minor_(minor), clock_(clock), redirector_(redirector) {}
  void Service(machine::Int21Frame& frame) override;

 private:
  void SetTime(machine::Int21Frame& frame);
  void SetDate(machine::Int21Frame& frame);
  void GetTime(machine::Int21Frame& frame);
  void GetDate(machine::Int21Frame& frame);
  void PrintString(machine::Int21Frame& frame);
  void CountryInfo(machine::Int21Frame& frame);

  uint8_t major_, minor_;
  WorkstationClock& clock_;
  Int21Handler* redirector_;
  // The local date and time of day last set, and the workstation's instant of it then.
  std::optional<CivilTime> time_set_;
  int64_t time_set_at_ = 0;
};

}  // namespace standin
