#include "program_start.h"

#include <stdio.h>

#if __has_include("platform/ntp_transport.h")
#include "platform/ntp_transport.h"
#endif

int RefuseToRun(const char* program, const std::string& error) {
  fprintf(stderr, "%s: %s\n", program, error.c_str());
  return kExitBadSetting;
}

#if __has_include("platform/ntp_transport.h")
std::unique_ptr<standin::TimeTransport> MakeTransport(const standin::Settings& settings) {
  return std::make_unique<standin::NtpTransport>(settings);
}
#else
namespace {
// Until the network transport exists every server is silent.
class SilentTransport : public standin::TimeTransport {
 public:
  uint16_t RequestTimeOfDay(std::string_view, TimeOfDayInfo*) override { return standin::kTransportNoAnswer; }
};
}  // namespace
std::unique_ptr<standin::TimeTransport> MakeTransport(const standin::Settings&) {
  return std::make_unique<SilentTransport>();
}
#endif
