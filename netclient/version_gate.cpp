#include "netclient/version_gate.h"

#include <stdint.h>

#include "dos/dos_services.h"

namespace {

// Print string writes up to the "$", which is not printed.
constexpr char kRefusal[] = "This program cannot be run under this version of DOS\r\n$";

constexpr uint8_t kRefusedStatus = 1;

constexpr bool Accepted(DosVersion v) {
  if (v.major == 3) return v.minor >= 10;
  return v.major >= 4 && v.major <= 9;
}

}  // namespace

void DosVersionGate() {
  if (Accepted(DosGetVersion())) return;
  {
    machine::Mapping text(kRefusal, sizeof kRefusal);
    DosPrintString(text.At());
  }
  DosTerminate(kRefusedStatus);
}
