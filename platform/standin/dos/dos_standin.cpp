// The stand-in DOS: the INT 21h services the programs use, answered from the workstation clock and the
// host's standard output.
#include "standin/dos_standin.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <optional>

#include "machine/bytes.h"
#include "machine/dos_functions.h"
#include "standin/case_map.h"
#include "standin/civil_time.h"
#include "standin/far_routines.h"
#include "standin/far_string.h"

namespace standin {
namespace {

void SetAl(machine::Int21Frame& f, uint8_t al) {
  f.ax = WordOf(HighByte(f.ax), al);
}

}  // namespace

void DosStandIn::Service(machine::Int21Frame& f) {
  f.carry = false;
  switch (HighByte(f.ax)) {
    case kDosGetDate:
      return GetDate(f);
    case kDosSetDate:
      return SetDate(f);
    case kDosGetTime:
      return GetTime(f);
    case kDosSetTime:
      return SetTime(f);
    case kDosGetVersion:
      f.ax = WordOf(minor_, major_);
      f.bx = 0;
      f.cx = 0;
      return;
    case kDosPrintString:
      return PrintString(f);
    case kDosTerminate:
      fflush(stdout);
      exit(LowByte(f.ax));
    case kDosCountryInfo:
      if (LowByte(f.ax) == 0) return CountryInfo(f);
      return AnswerInvalidFunction(f);
    case kDosRedirector:
      if (redirector_ != nullptr) return redirector_->Service(f);
      return AnswerInvalidFunction(f);
    default:
      return AnswerInvalidFunction(f);
  }
}

// DOS keeps the date and the time of day apart: setting one leaves the other as it was. The stand-in keeps
// an instant, so it remembers the time of day last set and the instant that was, and a date set later
// puts that time of day (run on since) on the new date, even when it does not exist on the old one (a
// time in the hour skipped on the day the clocks go forward): time, then date, lands where both say.
void DosStandIn::SetTime(machine::Int21Frame& f) {
  const int hours = HighByte(f.cx), minutes = LowByte(f.cx), seconds = HighByte(f.dx),
            hundredths = LowByte(f.dx);
  if (hours >= 24 || minutes >= 60 || seconds >= 60 || hundredths >= 100) return SetAl(f, 0xFF);
  const int64_t now = clock_.NowNs();
  CivilTime local = ToLocalTime(now);
  local.hours = hours;
  local.minutes = minutes;
  local.seconds = seconds;
  local.nanoseconds = hundredths * 10'000'000;
  const std::optional<int64_t> utc = FromLocalTime(local, now);
  if (!utc || !clock_.SetNs(*utc)) return SetAl(f, 0xFF);
  time_set_ = local;
  time_set_at_ = *utc;
  SetAl(f, 0);
}

void DosStandIn::SetDate(machine::Int21Frame& f) {
  const int year = f.cx, month = HighByte(f.dx), day = LowByte(f.dx);
  if (year < 1980 || year > 2099 || !IsCalendarDate(year, month, day)) return SetAl(f, 0xFF);
  const int64_t now = clock_.NowNs();
  CivilTime local = time_set_ ? *time_set_ : ToLocalTime(now);
  const int64_t since = time_set_ ? now - time_set_at_ : 0;
  local.year = year;
  local.month = month;
  local.day = day;
  const std::optional<int64_t> utc = FromLocalTime(local, now - since);
  if (!utc || !clock_.SetNs(*utc + since)) return SetAl(f, 0xFF);
  if (time_set_) {
    time_set_ = local;
    time_set_at_ = *utc;
  }
  SetAl(f, 0);
}

void DosStandIn::GetTime(machine::Int21Frame& f) {
  const CivilTime local = ToLocalTime(clock_.NowNs());
  f.cx = WordOf(static_cast<uint8_t>(local.hours), static_cast<uint8_t>(local.minutes));
  f.dx = WordOf(static_cast<uint8_t>(local.seconds), static_cast<uint8_t>(local.nanoseconds / 10'000'000));
}

void DosStandIn::GetDate(machine::Int21Frame& f) {
  const CivilTime local = ToLocalTime(clock_.NowNs());
  f.cx = static_cast<uint16_t>(local.year);
  f.dx = WordOf(static_cast<uint8_t>(local.month), static_cast<uint8_t>(local.day));
  SetAl(f, static_cast<uint8_t>(local.weekday));
}

// The text must end with its "$" inside the block it lies in; the stand-in reads nothing beyond.
void DosStandIn::PrintString(machine::Int21Frame& f) {
  const machine::FarPtr at{f.dx, f.ds};
  const std::optional<std::string> text = ReadFarString(at, 0xFFFF, '$');
  if (!text) {
    fprintf(stderr, "print string: no \"$\" inside the block at %04X:%04X\n", at.segment, at.offset);
    return AnswerInvalidFunction(f);
  }
  fwrite(text->data(), 1, text->size(), stdout);
  SetAl(f, '$');
}

void DosStandIn::CountryInfo(machine::Int21Frame& f) {
  uint8_t* block = machine::ResolveWrite(machine::FarPtr{f.dx, f.ds}, kCountryInfoSize);
  if (block == nullptr) return AnswerInvalidFunction(f);
  static const machine::FarPtr case_map = RegisterFarRoutine(CaseMap437);
  memset(block, 0, kCountryInfoSize);
  block[0x02] = '$';  // currency symbol
  block[0x07] = ',';  // thousands separator
  block[0x09] = '.';  // decimal separator
  block[0x0B] = '-';  // date separator
  block[0x0D] = ':';  // time separator
  block[0x10] = 2;    // digits after the decimal separator
  PutLe16(block + kCountryCaseMapOffset, case_map.offset);
  PutLe16(block + kCountryCaseMapOffset + 2, case_map.segment);
  block[0x16] = ',';  // data-list separator
  f.bx = 1;           // country code
}

}  // namespace standin
