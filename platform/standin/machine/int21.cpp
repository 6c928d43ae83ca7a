// INT 21h of the stand-in machine: the installed handler answers, or DOS's invalid-function answer.
#include "standin/int21.h"

namespace {

standin::Int21Handler* int21_handler = nullptr;

}  // namespace

namespace standin {

Int21Handler* InstallInt21(Int21Handler* handler) {
  Int21Handler* old = int21_handler;
  int21_handler = handler;
  return old;
}

void AnswerInvalidFunction(machine::Int21Frame& frame) {
  frame.ax = 1;
  frame.carry = true;
}

}  // namespace standin

namespace machine {

void Int21(Int21Frame& frame) {
  if (int21_handler == nullptr) {
    standin::AnswerInvalidFunction(frame);
    return;
  }
  int21_handler->Service(frame);
}

}  // namespace machine
