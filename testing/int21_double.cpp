/*
 * Answers INT 21h calls from a test's scripts and keeps a record of what was asked. Service copies
 * the frame and the memory it points to, picks an answer by exact AX and then by AH, lets it
 * change the frame, and stores the result beside the request. Answers are closures built ahead by
 * the factories below; they take their far pointers from the frame when the call comes, so the
 * caller's buffers need to be mapped only by then.
 */
#include "testing/int21_double.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "machine/bytes.h"
#include "machine/dos_functions.h"
#include "machine/redirector.h"
#include "standin/far_string.h"

namespace int21_double {
namespace {

std::optional<std::string> ReadDollarString(machine::FarPtr p) {
  return standin::ReadFarString(p, 0xFFFF, '$');
}

// Bytes each parameter descriptor letter stands for in the block.
int ParameterSize(char letter) {
  switch (letter) {
    case 'r':
    case 'D':
      return 4;
    case 'L':
    case 'W':
      return 2;
    // Zero tells RecordRemoteApi that the layout is unknown from this letter on.
    default:
      return 0;
  }
}

// The parameters lie below ES:BX, the first letter's highest, so their total size gives the lowest
// address. With "rL" that is 4 + 2 = 6 bytes, and BX = 6 puts the start at offset 0.
void RecordRemoteApi(const machine::Int21Frame& f, Request* r) {
  const machine::FarPtr head{f.bx, f.es};
  if (const uint8_t* p = machine::ResolveRead(head, 4)) {
    r->server_pointer = machine::FarPtr{GetLe16(p), GetLe16(p + 2)};
    r->server = ReadFarString(*r->server_pointer);
  }
  r->parameter_descriptor = ReadFarString(machine::FarPtr{f.si, f.ds});
  r->data_descriptor = ReadFarString(machine::FarPtr{f.di, f.ds});
  // DX = 0 stands for no descriptor; without the test, DS:0 would be read as one.
  if (f.dx != 0) r->auxiliary_descriptor = ReadFarString(machine::FarPtr{f.dx, f.ds});
  if (!r->parameter_descriptor) return;
  int below = 0;
  for (char letter : *r->parameter_descriptor) {
    const int size = ParameterSize(letter);
    if (size == 0) return;
    below += size;
  }
  // Subtracting more than BX holds would wrap to the top of the segment.
  if (below > head.offset) return;
  const machine::FarPtr low{static_cast<uint16_t>(head.offset - below), head.segment};
  if (const uint8_t* p = machine::ResolveRead(low, static_cast<uint16_t>(below)))
    r->parameters.assign(p, p + below);
}

// Memory is read before the answer runs, since an answer may overwrite it.
Request Record(const machine::Int21Frame& f) {
  Request r;
  r.in = f;
  if (r.ah() == kDosPrintString) r.text = ReadDollarString(machine::FarPtr{f.dx, f.ds});
  if (f.ax == kRedirectorWorkstationInfo)
    r.buffer_writable = machine::ResolveWrite(machine::FarPtr{f.di, f.es}, f.cx);
  if (f.ax == kRedirectorRemoteApi) RecordRemoteApi(f, &r);
  return r;
}

}  // namespace

// Resolves one byte at a time, so a string may end on the last readable byte. An unreadable byte
// before the zero gives nullopt, while an empty string gives "".
std::optional<std::string> ReadFarString(machine::FarPtr p) {
  std::string s;
  for (uint16_t i = 0;; ++i) {
    const uint8_t* c = machine::ResolveRead(p + i, 1);
    if (c == nullptr) return std::nullopt;
    if (*c == 0) return s;
    s.push_back(static_cast<char>(*c));
  }
}

ScriptedInt21::ScriptedInt21() : previous_(standin::InstallInt21(this)) {}

// Putting the earlier handler back means that nested doubles must end in reverse order.
ScriptedInt21::~ScriptedInt21() {
  standin::InstallInt21(previous_);
}

void ScriptedInt21::On(uint16_t ax, std::vector<Answer> answers) {
  Replace(ax, true, std::move(answers));
}

void ScriptedInt21::OnAh(uint8_t ah, std::vector<Answer> answers) {
  Replace(ah, false, std::move(answers));
}

// An empty list leaves a script that Find skips, so the call falls through to the AH script or to
// the invalid-function answer.
void ScriptedInt21::Replace(uint16_t key, bool whole_ax, std::vector<Answer> answers) {
  for (Script& s : scripts_) {
    if (s.key == key && s.whole_ax == whole_ax) {
      s = Script{key, whole_ax, std::move(answers)};
      return;
    }
  }
  scripts_.push_back(Script{key, whole_ax, std::move(answers)});
}

// Two passes let an exact AX win whatever the order in which scripts were added.
ScriptedInt21::Script* ScriptedInt21::Find(uint16_t ax) {
  for (Script& s : scripts_)
    if (s.whole_ax && s.key == ax && !s.answers.empty()) return &s;
  for (Script& s : scripts_)
    if (!s.whole_ax && s.key == ax >> 8 && !s.answers.empty()) return &s;
  return nullptr;
}

void ScriptedInt21::Service(machine::Int21Frame& frame) {
  requests_.push_back(Record(frame));
  // The answer may end the process (AH=4Ch), so the request is on the record first.
  if (Script* s = Find(frame.ax)) {
    const Answer& answer = s->answers[s->next];
    // The last answer stays in place: with two answers the index goes 0, 1, 1.
    if (s->next + 1 < s->answers.size()) ++s->next;
    answer(frame);
  } else {
    standin::AnswerInvalidFunction(frame);
  }
  // back() is still this call's request as long as the answer raised no INT 21h that came back to
  // this double.
  requests_.back().out = frame;
}

int ScriptedInt21::Count(uint16_t ax) const {
  int n = 0;
  for (const Request& r : requests_) n += r.in.ax == ax;
  return n;
}

std::vector<uint16_t> ScriptedInt21::Services() const {
  std::vector<uint16_t> all;
  for (const Request& r : requests_) all.push_back(r.in.ax);
  return all;
}

Answer Succeed() {
  return [](machine::Int21Frame& f) { f.carry = false; };
}

Answer Fail(uint16_t error, uint16_t dx) {
  return [error, dx](machine::Int21Frame& f) {
    f.carry = true;
    f.ax = error;
    f.dx = dx;
  };
}

Answer Version(uint8_t major, uint8_t minor) {
  return [major, minor](machine::Int21Frame& f) {
    f.carry = false;
    // Major goes in AL and minor in AH: 6.22 gives 0x1606, since 22 is 0x16.
    f.ax = WordOf(minor, major);
  };
}

Answer PrintToStdout() {
  return [](machine::Int21Frame& f) {
    const std::optional<std::string> text = ReadDollarString(machine::FarPtr{f.dx, f.ds});
    if (text) fwrite(text->data(), 1, text->size(), stdout);
    // AL returns the '$' and AH is kept, so 0x0900 becomes 0x0924.
    f.ax = WordOf(HighByte(f.ax), '$');
  };
}

Answer ExitProcess() {
  return [](machine::Int21Frame& f) {
    // _exit does not flush stdio, so text still in the buffer would be lost.
    fflush(stdout);
    _exit(LowByte(f.ax));
  };
}

namespace {

// Writes the level-0 block with `name_pointer` at bytes 10 to 13; the name, if given, at kNameInBlock.
bool FillWorkstationBlock(machine::Int21Frame& f, machine::FarPtr name_pointer, const std::string* name) {
  const machine::FarPtr block{f.di, f.es};
  uint8_t* p = machine::ResolveWrite(block, f.cx);
  // Checked before anything is written: the pointer ends at byte 13, so 14 bytes are the least,
  // and a name needs room for its zero too.
  if (p == nullptr || (name != nullptr && f.cx < kNameInBlock + name->size() + 1) || f.cx < 14) return false;
  memset(p, 0, f.cx);
  if (name != nullptr) {
    memcpy(p + kNameInBlock, name->c_str(), name->size() + 1);
    name_pointer = block + kNameInBlock;
  }
  PutLe16(p + 10, name_pointer.offset);
  PutLe16(p + 12, name_pointer.segment);
  return true;
}

}  // namespace

// The handler is held by reference and must outlive the script that uses it.
Answer Forward(standin::Int21Handler& handler) {
  return [&handler](machine::Int21Frame& f) { handler.Service(f); };
}

// The block is filled even when `error` is not 0, so a test can hand over a name along with a
// failure. With 0, AX keeps the caller's value.
Answer WorkstationName(std::string name, uint16_t error, uint16_t dx) {
  return [name, error, dx](machine::Int21Frame& f) {
    if (!FillWorkstationBlock(f, machine::FarPtr{}, &name)) {
      fprintf(stderr, "int21 double: no room for the workstation block at %04X:%04X\n", f.es, f.di);
      f.carry = true;
      f.ax = 87;
      return;
    }
    f.carry = error != 0;
    if (error != 0) f.ax = error;
    f.dx = dx;
  };
}

// `name` goes into the block unchecked, so a test can choose a pointer that leads nowhere.
Answer WorkstationNamePointer(machine::FarPtr name) {
  return [name](machine::Int21Frame& f) {
    if (!FillWorkstationBlock(f, name, nullptr)) {
      f.carry = true;
      f.ax = 87;
      return;
    }
    f.carry = false;
  };
}

Answer TimeOfDayReply(const TimeOfDayInfo& reply) {
  return [reply](machine::Int21Frame& f) {
    const machine::FarPtr head{f.bx, f.es};
    // The first parameter sits just below ES:BX. Adding 0xFFFC steps back by 4: BX = 6 gives 2,
    // where the reply buffer's offset and then its segment are read.
    const uint8_t* r = machine::ResolveRead(head + static_cast<uint16_t>(-4), 4);
    uint8_t* out =
        r == nullptr ? nullptr
                     : machine::ResolveWrite(machine::FarPtr{GetLe16(r), GetLe16(r + 2)}, sizeof reply.bytes);
    if (out == nullptr) {
      fprintf(stderr, "int21 double: no reply buffer below %04X:%04X\n", f.es, f.bx);
      f.carry = true;
      f.ax = 87;
      return;
    }
    memcpy(out, reply.bytes, sizeof reply.bytes);
    f.carry = false;
  };
}

}  // namespace int21_double
