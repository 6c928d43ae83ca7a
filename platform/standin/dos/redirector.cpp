// The stand-in redirector: the shared services, given the computer name and the time transport.
#include "standin/redirector.h"

#include <string.h>

#include <string_view>

#include "redirector/services.h"

namespace standin {
namespace {

// The transport of the call being served: the services carry a request without a context of the
// caller's, and the stand-in serves one call at a time.
TimeTransport* serving = nullptr;

uint16_t CarryByTransport(const char* name, size_t length, TimeOfDayInfo* reply) {
  return serving->RequestTimeOfDay(std::string_view(name, length), reply);
}

}  // namespace

Redirector::Redirector(const std::string& computer_name, TimeTransport& transport) : transport_(transport) {
  // The settings allow no longer name; the cut keeps the name inside its field whatever a caller passes.
  strncpy(computer_name_, computer_name.c_str(), sizeof computer_name_ - 1);
}

void Redirector::Service(machine::Int21Frame& f) {
  serving = &transport_;
  redirector::Serve(f, computer_name_, CarryByTransport);
  serving = nullptr;
}

}  // namespace standin
