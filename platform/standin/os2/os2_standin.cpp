// The stand-in OS/2 kernel entry DOSCALLS.28 and network entry NETAPI.72.
#include "standin/os2_standin.h"

#include <optional>
#include <string>

#include "canon/canonicalize.h"
#include "machine/bytes.h"
#include "machine/error_numbers.h"
#include "machine/os2.h"
#include "machine/records.h"
#include "standin/civil_time.h"
#include "standin/far_string.h"
#include "standin/host_clock.h"

namespace standin {
namespace {

Os2StandIn* installed = nullptr;

// Network names end within this many bytes, or they are no name.
constexpr uint16_t kMaxServerName = 255;

}  // namespace

void InstallOs2(Os2StandIn* os2) {
  installed = os2;
}

}  // namespace standin

namespace os2 {

uint16_t Dos16SetDateTime(machine::FarPtr datetime) {
  const uint8_t* raw = machine::ResolveRead(datetime, sizeof(DATETIME));
  if (raw == nullptr || standin::installed == nullptr || standin::installed->clock == nullptr)
    return kErrorInvalidParameter;
  DATETIME record;
  for (size_t i = 0; i < sizeof record.bytes; ++i) record.bytes[i] = raw[i];
  const DateTimeFields f = DecodeDateTime(record);
  if (f.hours >= 24 || f.minutes >= 60 || f.seconds >= 60 || f.hundredths >= 100 || f.year < 1980 ||
      f.year > 2079 || !standin::IsCalendarDate(f.year, f.month, f.day) || f.timezone < -720 ||
      f.timezone > 720)
    return kErrorInvalidParameter;

  standin::CivilTime local;
  local.year = f.year;
  local.month = f.month;
  local.day = f.day;
  local.hours = f.hours;
  local.minutes = f.minutes;
  local.seconds = f.seconds;
  local.nanoseconds = f.hundredths * 10'000'000;
  // -1 is the workstation's own zone; any other is minutes west of UTC, so UTC is local time plus it.
  // An hour that occurs twice is resolved as the DOS stand-in resolves it: nearer the workstation's time.
  const std::optional<int64_t> utc =
      f.timezone == -1 ? standin::FromLocalTime(local, standin::installed->clock->NowNs())
                       : standin::FromUtcTime(local) + int64_t{f.timezone} * 60 * standin::kNsPerSecond;
  if (!utc || !standin::installed->clock->SetNs(*utc)) return kErrorAccessDenied;
  return 0;
}

uint16_t NETREMOTETOD(machine::FarPtr server, machine::FarPtr buffer, uint16_t length) {
  if (standin::installed == nullptr || standin::installed->transport == nullptr) return kErrorNoNetwork;
  const std::optional<std::string> read = standin::ReadFarString(server, standin::kMaxServerName);
  if (!read) return kErrorInvalidParameter;
  const std::string& name = *read;
  // Two separators and a computer name, nothing more, by the rule the DOS network client applies, so that
  // both programs refuse the same names.
  if (!IsServerName(name.c_str())) return kErrorInvalidComputerName;
  if (length < sizeof(TimeOfDayInfo)) return kErrorBufferTooSmall;
  uint8_t* out = machine::ResolveWrite(buffer, sizeof(TimeOfDayInfo));
  if (out == nullptr) return kErrorInvalidParameter;
  TimeOfDayInfo reply;
  const uint16_t result =
      standin::installed->transport->RequestTimeOfDay(standin::ComputerNameOf(name), &reply);
  if (result != 0) return result;
  for (size_t i = 0; i < sizeof reply.bytes; ++i) out[i] = reply.bytes[i];
  return 0;
}

}  // namespace os2
