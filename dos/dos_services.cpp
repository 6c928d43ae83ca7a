/*
 * Wraps DOS functions as plain calls. The INT 21h services build a fresh frame with the function
 * number in AH, raise the interrupt and reduce the returned registers to a small result, if there
 * is one. The case map instead goes through a far call to an address the caller supplies.
 */
#include "dos/dos_services.h"

#include "machine/bytes.h"

namespace {

// What a set service answered: AL, unless carry is set, which no success comes with.
uint8_t SetResult(const machine::Int21Frame& f) {
  return f.carry ? kDosSetRefused : LowByte(f.ax);
}

}  // namespace

uint8_t DosSetTime(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t hundredths) {
  machine::Int21Frame f;
  f.ax = WordOf(kDosSetTime, 0);
  // Two fields share one register: 14:30 loads CX with 0E1Eh.
  f.cx = WordOf(hours, minutes);
  f.dx = WordOf(seconds, hundredths);
  machine::Int21(f);
  return SetResult(f);
}

uint8_t DosSetDate(uint16_t year, uint8_t month, uint8_t day) {
  machine::Int21Frame f;
  f.ax = WordOf(kDosSetDate, 0);
  f.cx = year;
  f.dx = WordOf(month, day);
  machine::Int21(f);
  return SetResult(f);
}

DosVersion DosGetVersion() {
  machine::Int21Frame f;
  f.ax = WordOf(kDosGetVersion, 0);
  machine::Int21(f);
  // The major number is in AL: AX = 1606h gives 6 and 22.
  return DosVersion{LowByte(f.ax), HighByte(f.ax)};
}

void DosPrintString(machine::FarPtr text) {
  machine::Int21Frame f;
  f.ax = WordOf(kDosPrintString, 0);
  f.dx = text.offset;
  f.ds = text.segment;
  machine::Int21(f);
}

void DosTerminate(uint8_t code) {
  machine::Int21Frame f;
  f.ax = WordOf(kDosTerminate, code);
  machine::Int21(f);
  __builtin_trap();  // DOS does not come back from 4Ch
}

bool DosGetCountryInfo(machine::FarPtr buffer) {
  machine::Int21Frame f;
  f.ax = WordOf(kDosCountryInfo, 0);
  f.dx = buffer.offset;
  f.ds = buffer.segment;
  machine::Int21(f);
  // Carry set means failure, so true is the failing case here.
  return f.carry;
}

uint8_t DosCaseMap(machine::FarPtr routine, uint8_t character) {
  return machine::FarCallAl(routine, character);
}
