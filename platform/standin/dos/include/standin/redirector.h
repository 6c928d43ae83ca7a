// The stand-in DOS network redirector behind INT 21h, AH = 5Fh: the workstation's information and remote
// API requests, of which it carries the time-of-day request over the time transport.
#pragma once

#include <stdint.h>

#include <string>

#include "machine/machine.h"
#include "machine/redirector.h"
#include "standin/int21.h"
#include "standin/time_transport.h"

namespace standin {

class Redirector : public Int21Handler {
 public:
  // `computer_name`: at most 15 characters. The transport is used for the time-of-day request only.
  Redirector(const std::string& computer_name, TimeTransport& transport);

  // The two services as machine/redirector.h lays them out (redirector/services.h answers them); remote
  // API 91 only with "rL" and "DDBBBBWWBBWB" and no auxiliary descriptor. Any other AL: carry set, AX = 1,
  // as DOS answers a service it does not provide.
  void Service(machine::Int21Frame& frame) override;

 private:
  char computer_name_[kWorkstationNameFieldSize] = {};  // NUL-padded
  TimeTransport& transport_;
};

}  // namespace standin
