// A scripted INT 21h for tests: every service request is recorded, with what its registers point at read
// at that moment, and answered from a script.
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/bytes.h"
#include "machine/machine.h"
#include "machine/records.h"
#include "standin/int21.h"

namespace int21_double {

// A NUL-terminated string through a far pointer; nullopt when it does not end inside its block.
std::optional<std::string> ReadFarString(machine::FarPtr p);

struct Request {
  machine::Int21Frame in;   // registers on entry
  machine::Int21Frame out;  // registers as answered

  // Print string (AH=09h): the text at DS:DX before its "$" (nullopt: no "$" inside the block).
  std::optional<std::string> text;

  // Workstation information (AX=5F44h): whether ES:DI is a writable span of CX bytes.
  bool buffer_writable = false;

  // Remote API (AX=5F3Fh).
  std::optional<machine::FarPtr> server_pointer;    // the far pointer at ES:BX
  std::optional<std::string> server;                // the string it points at
  std::optional<std::string> parameter_descriptor;  // at DS:SI
  std::optional<std::string> data_descriptor;       // at DS:DI
  std::optional<std::string> auxiliary_descriptor;  // at DS:DX; nullopt when DX is 0
  // The bytes the parameter descriptor lists below ES:BX, lowest address first (r a far pointer, L and W
  // words, D a double word). Empty for any other letter, or when they do not lie inside the block.
  std::vector<uint8_t> parameters;

  uint8_t ah() const { return HighByte(in.ax); }
};

using Answer = std::function<void(machine::Int21Frame& frame)>;

// Installs itself as the INT 21h handler for its lifetime. Requests without a scripted answer are
// answered as DOS answers a service it does not provide: carry set, AX = 1.
class ScriptedInt21 : public standin::Int21Handler {
 public:
  ScriptedInt21();
  ~ScriptedInt21() override;
  ScriptedInt21(const ScriptedInt21&) = delete;
  ScriptedInt21& operator=(const ScriptedInt21&) = delete;

  // The answers to requests with this AX, one per request in turn; the last one repeats. A later script
  // for the same AX replaces the earlier one.
  void On(uint16_t ax, std::vector<Answer> answers);
  // The same for every request with this AH, whatever AL holds; an On for the exact AX comes first.
  void OnAh(uint8_t ah, std::vector<Answer> answers);

  void Service(machine::Int21Frame& frame) override;

  const std::vector<Request>& requests() const { return requests_; }
  // How many requests had this AX.
  int Count(uint16_t ax) const;
  // The AX of every request, in order.
  std::vector<uint16_t> Services() const;

 private:
  struct Script {
    uint16_t key;
    bool whole_ax;
    std::vector<Answer> answers;
    size_t next = 0;
  };
  Script* Find(uint16_t ax);
  void Replace(uint16_t key, bool whole_ax, std::vector<Answer> answers);

  standin::Int21Handler* previous_;
  std::vector<Script> scripts_;
  std::vector<Request> requests_;
};

// Ready-made answers.
Answer Succeed();                                // carry clear, registers as they came
Answer Fail(uint16_t error, uint16_t dx = 0);    // carry set, AX = error, DX = dx
Answer Version(uint8_t major, uint8_t minor);    // AH=30h
Answer PrintToStdout();                          // AH=09h as DOS does it: the text before "$" on stdout
Answer ExitProcess();                            // AH=4Ch: flushes stdout and ends the process with AL
Answer Forward(standin::Int21Handler& handler);  // whatever `handler` (the stand-in DOS, say) answers

// AX=5F44h: the level-0 block at ES:DI, the computer-name pointer at bytes 10 to 13 and the name itself
// inside the block; DX = dx. With error 0 carry is clear, otherwise set with AX = error (the block is
// filled all the same, as a redirector does for 234).
inline constexpr uint16_t kNameInBlock = 64;
Answer WorkstationName(std::string name, uint16_t error = 0, uint16_t dx = 0);
// The same, with the computer-name pointer given as it is (a null one, or one outside the block).
Answer WorkstationNamePointer(machine::FarPtr name);

// AX=5F3Fh: writes `reply` into the buffer of the r parameter, 4 bytes below ES:BX; carry clear.
Answer TimeOfDayReply(const TimeOfDayInfo& reply);

}  // namespace int21_double
