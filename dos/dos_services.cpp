#include "dos/dos_services.h"

namespace {

uint8_t Al(const machine::Int21Frame& f) {
  return static_cast<uint8_t>(f.ax);
}
uint8_t Ah(const machine::Int21Frame& f) {
  return static_cast<uint8_t>(f.ax >> 8);
}
uint16_t Pair(uint8_t hi, uint8_t lo) {
  return static_cast<uint16_t>(hi << 8 | lo);
}

// What a set service answered: AL, unless carry is set, which no success comes with.
uint8_t SetResult(const machine::Int21Frame& f) {
  return f.carry ? kDosSetRefused : Al(f);
}

}  // namespace

uint8_t DosSetTime(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t hundredths) {
  machine::Int21Frame f;
  f.ax = Pair(kDosSetTime, 0);
  f.cx = Pair(hours, minutes);
  f.dx = Pair(seconds, hundredths);
  machine::Int21(f);
  return SetResult(f);
}

uint8_t DosSetDate(uint16_t year, uint8_t month, uint8_t day) {
  machine::Int21Frame f;
  f.ax = Pair(kDosSetDate, 0);
  f.cx = year;
  f.dx = Pair(month, day);
  machine::Int21(f);
  return SetResult(f);
}

DosVersion DosGetVersion() {
  machine::Int21Frame f;
  f.ax = Pair(kDosGetVersion, 0);
  machine::Int21(f);
  return DosVersion{Al(f), Ah(f)};
}

void DosPrintString(machine::FarPtr text) {
  machine::Int21Frame f;
  f.ax = Pair(kDosPrintString, 0);
  f.dx = text.offset;
  f.ds = text.segment;
  machine::Int21(f);
}

void DosTerminate(uint8_t code) {
  machine::Int21Frame f;
  f.ax = Pair(kDosTerminate, code);
  machine::Int21(f);
  __builtin_trap();  // DOS does not come back from 4Ch
}

bool DosGetCountryInfo(machine::FarPtr buffer) {
  machine::Int21Frame f;
  f.ax = Pair(kDosCountryInfo, 0);
  f.dx = buffer.offset;
  f.ds = buffer.segment;
  machine::Int21(f);
  return f.carry;
}

uint8_t DosCaseMap(machine::FarPtr routine, uint8_t character) {
  return machine::FarCallAl(routine, character);
}
