// queldra-gateway: answers QREDIR.COM's time requests from the serial line through the stand-in's time
// transport, with the same settings as the programs.
#include <stdio.h>
#include <time.h>

#include <memory>
#include <string>
#include <string_view>

#include "gateway.h"
#include "line.h"
#include "standin/ntp_transport.h"
#include "standin/settings.h"
#include "standin/start.h"

namespace {

constexpr char kProgram[] = "queldra-gateway";
constexpr int kExitUsage = 2;

int Usage() {
  fprintf(
      stderr,
      "usage: %s PORT            listen on 127.0.0.1:PORT (0: a free port) for an emulator's serial port\n"
      "       %s DEVICE [--baud N] speak over a serial device such as /dev/ttyS0 (default 9600 bps)\n",
      kProgram, kProgram);
  return kExitUsage;
}

void Log(const std::string& line) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  fprintf(stderr, "%s: %s.%03ld %s\n", kProgram, stamp, now.tv_nsec / 1000000, line.c_str());
  fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  gateway::LineOptions options;
  uint32_t number = 0;
  if (argc == 2 && standin::ParseNumber(argv[1], 65535, &number)) {
    options.port = static_cast<uint16_t>(number);
  } else if ((argc == 2 || (argc == 4 && std::string_view(argv[2]) == "--baud")) && argv[1][0] == '/') {
    options.device = argv[1];
    if (argc == 4 &&
        (!standin::ParseNumber(argv[3], 115200, &options.baud) || !gateway::IsSupportedBaud(options.baud))) {
      fprintf(stderr, "%s: --baud %s: one of 300 1200 2400 4800 9600 19200 38400 57600 115200\n", kProgram,
              argv[3]);
      return kExitUsage;
    }
  } else {
    return Usage();
  }

  std::string error;
  const std::optional<standin::Settings> settings = standin::ReadSettings(nullptr, &error);
  if (!settings) {
    fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return standin::kExitBadSetting;
  }
  standin::NtpTransport transport(*settings);

  gateway::Gateway gateway(
      [&](std::string_view computer, int64_t delivery_ns, TimeOfDayInfo* reply) {
        return transport.RequestTimeOfDay(computer, reply, delivery_ns);
      },
      Log);
  gateway::PrepareSignals();
  return gateway::Serve(options, gateway, Log);
}
