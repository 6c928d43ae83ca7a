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
  Redirector(std::string computer_name, TimeTransport& transport);

  // AX = 5F44h: workstation information, level 0, into ES:DI of CX bytes; DX = 364, the size of the block.
  // AX = 5F3Fh: remote API; ES:BX the server-name pointer with the parameters below it, DS:SI the
  //             parameter descriptor, DS:DI the data descriptor, DS:DX the auxiliary one (DX = 0: none),
  //             CX the API number. Only 91 with "rL" and "DDBBBBWWBBWB" and no auxiliary descriptor.
  // Any other AL: carry set, AX = 1, as DOS answers a service it does not provide.
  void Service(machine::Int21Frame& frame) override;

 private:
  void WorkstationInfo(machine::Int21Frame& frame);
  void RemoteApi(machine::Int21Frame& frame);

  std::string computer_name_;
  TimeTransport& transport_;
};

}  // namespace standin
