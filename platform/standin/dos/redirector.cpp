// The stand-in redirector: the shared services, given the computer name and the time transport.
#include "standin/redirector.h"

#include <string_view>
#include <utility>

#include "redirector/services.h"

namespace standin {
namespace {

uint16_t CarryByTransport(void* transport, const char* name, size_t length, TimeOfDayInfo* reply) {
  return static_cast<TimeTransport*>(transport)->RequestTimeOfDay(std::string_view(name, length), reply);
}

}  // namespace

Redirector::Redirector(std::string computer_name, TimeTransport& transport)
    : computer_name_(std::move(computer_name)), transport_(transport) {
  // The settings allow no longer name; the cut keeps the name inside its field whatever a caller passes.
  if (computer_name_.size() > kWorkstationNameFieldSize - 1)
    computer_name_.resize(kWorkstationNameFieldSize - 1);
}

void Redirector::Service(machine::Int21Frame& f) {
  redirector::Serve(f, redirector::Station{computer_name_.c_str(), CarryByTransport, &transport_});
}

}  // namespace standin
