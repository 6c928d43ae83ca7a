// What answers INT 21h on the stand-in machine: a handler installed in its vector.
#pragma once

#include "machine/machine.h"

namespace standin {

// Whatever answers INT 21h: the stand-in DOS, or a scripted double in tests.
class Int21Handler {
 public:
  virtual ~Int21Handler() = default;
  virtual void Service(machine::Int21Frame& frame) = 0;
};

// Installs the handler of INT 21h (null: every service answers carry set, AX = 1). Returns the old one.
Int21Handler* InstallInt21(Int21Handler* handler);

// DOS's answer to a service it does not provide.
void AnswerInvalidFunction(machine::Int21Frame& frame);

}  // namespace standin
