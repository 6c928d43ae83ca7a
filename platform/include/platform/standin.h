// The host side of the stand-in platform: what sits behind INT 21h, far calls and the OS/2 entries.
#pragma once

#include <stdint.h>

#include "platform/machine.h"
#include "platform/settings.h"
#include "platform/time_transport.h"
#include "platform/workstation_clock.h"

namespace standin {

// Whatever answers INT 21h: the stand-in DOS, or a scripted double in tests.
class Int21Handler {
 public:
  virtual ~Int21Handler() = default;
  virtual void Service(machine::Int21Frame& frame) = 0;
};

// Installs the handler of INT 21h (null: every service answers carry set, AX = 1). Returns the old one.
Int21Handler* InstallInt21(Int21Handler* handler);

// Places a host routine at a far code address, for machine::FarCallAl.
machine::FarPtr RegisterFarRoutine(uint8_t (*routine)(uint8_t al));

// Blocks mapped now; tests use it to see that every mapping was given back.
int MappedBlockCount();

// DOS's answer to a service it does not provide.
void AnswerInvalidFunction(machine::Int21Frame& frame);

// The stand-in DOS: clock, version, print string, terminate, country information; AH = 5Fh goes to the
// redirector, if the workstation has one.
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
};

// Code page 437's upper-casing of the bytes from 80h up; every other byte unchanged.
uint8_t CaseMap437(uint8_t character);

// The stand-in OS/2 kernel and network library behind os2::Dos16SetDateTime and os2::NETREMOTETOD.
// A null transport is a workstation without network software.
struct Os2StandIn {
  WorkstationClock* clock = nullptr;
  TimeTransport* transport = nullptr;
};
void InstallOs2(Os2StandIn* os2);

}  // namespace standin
