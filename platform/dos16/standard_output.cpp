#include "dos16/standard_output.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "dos16/format.h"
#include "dos16/own_segment.h"
#include "dos16/raw_int21.h"
#include "machine/dos_functions.h"

namespace dos16 {
namespace {

constexpr uint16_t kStandardOutput = 1;
constexpr uint16_t kIsDevice = 0x80;  // device information word, DX

char buffer[256];
uint16_t used = 0;
enum class Kind : uint8_t { kUnknown, kDevice, kFile } kind = Kind::kUnknown;

Kind KindOfStandardOutput() {
  machine::Int21Frame f;
  f.ax = kDosIoctl << 8;
  f.bx = kStandardOutput;
  RawInt21(f);
  // A handle DOS cannot describe is written like a file: at the end.
  return !f.carry && (f.dx & kIsDevice) != 0 ? Kind::kDevice : Kind::kFile;
}

}  // namespace

void FlushStandardOutput() {
  uint16_t done = 0;
  while (done < used) {
    machine::Int21Frame f;
    f.ax = kDosWriteHandle << 8;
    f.bx = kStandardOutput;
    f.cx = static_cast<uint16_t>(used - done);
    f.dx = Offset(buffer + done);
    f.ds = OwnSegment();
    RawInt21(f);
    // An error or a full disk: what is left cannot be written anywhere.
    if (f.carry || f.ax == 0) break;
    done = static_cast<uint16_t>(done + f.ax);
  }
  used = 0;
}

void PutStandardOutput(char c) {
  // The nested call gets a CR, not a line feed, so it goes no deeper.
  if (c == '\n') PutStandardOutput('\r');
  if (used == sizeof buffer) FlushStandardOutput();
  buffer[used++] = c;
}

void EndMessage() {
  // DOS is asked once, at the first message; the answer holds for the rest of the run.
  if (kind == Kind::kUnknown) kind = KindOfStandardOutput();
  if (kind == Kind::kDevice) FlushStandardOutput();
}

}  // namespace dos16

extern "C" int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Counts what Format emits, before CRs are added: "\n" counts 1 though two bytes go out.
  int count = 0;
  dos16::Format(
      [&count](char c) {
        dos16::PutStandardOutput(c);
        ++count;
      },
      format, args);
  va_end(args);
  dos16::EndMessage();
  return count;
}

extern "C" void exit(int status) {
  dos16::FlushStandardOutput();
  machine::Int21Frame f;
  // Only the low byte of the status fits in AL, so 256 ends as errorlevel 0.
  f.ax = static_cast<uint16_t>(kDosTerminate << 8 | (status & 0xFF));
  dos16::RawInt21(f);
  __builtin_unreachable();
}
