#include "dos16/standard_output.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "dos16/raw_int21.h"

namespace dos16 {
namespace {

constexpr uint16_t kStandardOutput = 1;
constexpr uint16_t kGetDeviceInfo = 0x4400;
constexpr uint16_t kWriteHandle = 0x4000;
constexpr uint16_t kTerminate = 0x4C00;
constexpr uint16_t kIsDevice = 0x80;  // device information word, DX

char buffer[256];
uint16_t used = 0;
enum class Kind : uint8_t { kUnknown, kDevice, kFile } kind = Kind::kUnknown;

Kind KindOfStandardOutput() {
  machine::Int21Frame f;
  f.ax = kGetDeviceInfo;
  f.bx = kStandardOutput;
  RawInt21(f);
  // A handle DOS cannot describe is written like a file: at the end.
  return !f.carry && (f.dx & kIsDevice) != 0 ? Kind::kDevice : Kind::kFile;
}

void PutNumber(int value) {
  char digits[10];
  int n = 0;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) PutStandardOutput('-');
  while (n > 0) PutStandardOutput(digits[--n]);
}

}  // namespace

void FlushStandardOutput() {
  uint16_t done = 0;
  while (done < used) {
    machine::Int21Frame f;
    f.ax = kWriteHandle;
    f.bx = kStandardOutput;
    f.cx = static_cast<uint16_t>(used - done);
    f.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(buffer + done));
    asm("movw %%ds, %0" : "=r"(f.ds));
    RawInt21(f);
    // An error or a full disk: what is left cannot be written anywhere.
    if (f.carry || f.ax == 0) break;
    done = static_cast<uint16_t>(done + f.ax);
  }
  used = 0;
}

void PutStandardOutput(char c) {
  if (c == '\n') PutStandardOutput('\r');
  if (used == sizeof buffer) FlushStandardOutput();
  buffer[used++] = c;
}

void EndMessage() {
  if (kind == Kind::kUnknown) kind = KindOfStandardOutput();
  if (kind == Kind::kDevice) FlushStandardOutput();
}

}  // namespace dos16

extern "C" int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      dos16::PutStandardOutput(*p);
      continue;
    }
    switch (*++p) {
      case 's':
        for (const char* s = va_arg(args, const char*); *s != '\0'; ++s) dos16::PutStandardOutput(*s);
        break;
      case 'd':
        dos16::PutNumber(va_arg(args, int));
        break;
      case '%':
        dos16::PutStandardOutput('%');
        break;
      case '\0':  // a lone % at the end
        --p;
        break;
      default:  // not a conversion of this runtime: shown as written
        dos16::PutStandardOutput('%');
        dos16::PutStandardOutput(*p);
    }
  }
  va_end(args);
  dos16::EndMessage();
  return 0;
}

extern "C" void exit(int status) {
  dos16::FlushStandardOutput();
  machine::Int21Frame f;
  f.ax = static_cast<uint16_t>(dos16::kTerminate | (status & 0xFF));
  dos16::RawInt21(f);
  __builtin_unreachable();
}
