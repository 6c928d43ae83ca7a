#include "standin/start.h"

#include <stdio.h>

#include <memory>
#include <optional>
#include <string>

#include "standin/dos_standin.h"
#include "standin/int21.h"
#include "standin/ntp_transport.h"
#include "standin/os2_standin.h"
#include "standin/redirector.h"
#include "standin/settings.h"
#include "standin/workstation_clock.h"

namespace standin {

int RunOnStandIn(const char* program, int argc, char** argv, TimeTransport* transport,
                 int (*main_routine)(int argc, char** argv)) {
  std::string error;
  std::optional<Settings> settings = ReadSettings(nullptr, &error);
  std::unique_ptr<WorkstationClock> clock;
  if (settings) clock = OpenWorkstationClock(settings->clock, &error);
  // A failed settings read leaves the clock null too, so one check reports either error.
  if (!clock) {
    fprintf(stderr, "%s: %s\n", program, error.c_str());
    return kExitBadSetting;
  }

  // Without network software there is no redirector and the OS/2 network entry has no transport.
  std::unique_ptr<TimeTransport> own;
  std::unique_ptr<Redirector> redirector;
  if (settings->redirector) {
    if (transport == nullptr) {
      own = std::make_unique<NtpTransport>(*settings);
      transport = own.get();
    }
    redirector = std::make_unique<Redirector>(settings->computer_name, *transport);
  } else {
    // A transport passed in by the caller is dropped as well: the settings decide.
    transport = nullptr;
  }
  DosStandIn dos(settings->dos_major, settings->dos_minor, *clock, redirector.get());
  Os2StandIn os2{clock.get(), transport};
  Int21Handler* const previous = InstallInt21(&dos);
  InstallOs2(&os2);
  const int status = main_routine(argc, argv);
  // Both are uninstalled before `dos` and `os2` leave scope, or the installed pointers would
  // dangle.
  InstallOs2(nullptr);
  InstallInt21(previous);
  fflush(stdout);
  // The clock's own reason for a refusal the program reported by its number alone.
  if (!clock->refusal().empty())
    fprintf(stderr, "%s: the time was not set: %s\n", program, clock->refusal().c_str());
  return status;
}

}  // namespace standin
