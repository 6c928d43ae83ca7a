// The redirector's two services as the stand-in answers them (redirector/services.h), carried by the
// link the loader chose.
#include "resident.h"

#include <stddef.h>

#include "redirector/services.h"

namespace qredir {

Settings settings;

}  // namespace qredir

extern "C" {

machine::Int21Frame qredir_caller;

// The two calls entry.S hands to QredirServe, by their names here rather than their numbers there.
const uint16_t qredir_services[2] = {kRedirectorWorkstationInfo, kRedirectorRemoteApi};

// The offsets entry.S uses.
static_assert(offsetof(machine::Int21Frame, ax) == 0 && offsetof(machine::Int21Frame, dx) == 6 &&
              offsetof(machine::Int21Frame, es) == 12 && offsetof(machine::Int21Frame, ds) == 14 &&
              offsetof(machine::Int21Frame, carry) == 16 && sizeof(bool) == 1);

void QredirServe() {
  redirector::Serve(qredir_caller, qredir::settings.computer_name, qredir::settings.link);
}
}
