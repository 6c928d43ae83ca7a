// queldra-gateway: answers QREDIR.COM's time requests from the serial line through the stand-in's time
// transport, with the same settings as the programs.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <memory>
#include <string>
#include <string_view>

#include "gateway.h"
#include "line.h"
#include "log_limit.h"
#include "standin/host_clock.h"
#include "standin/ntp_transport.h"
#include "standin/settings.h"
#include "standin/start.h"
#include "zone.h"

namespace {

constexpr char kProgram[] = "queldra-gateway";
constexpr int kExitUsage = 2;

void PrintUsage(FILE* out) {
  fprintf(out,
          "usage: %s PORT    listen on 127.0.0.1:PORT (0: a free port) for an emulator's serial port\n"
          "       %s DEVICE [--baud N] [--reopen-pty]\n"
          "                          speak over a serial device such as /dev/ttyS0 (default 9600 bps);\n"
          "                          --reopen-pty: open a pseudo-terminal again after it went away\n"
          "       %s --help | --version\n"
          "                          this text, or the version\n",
          kProgram, kProgram, kProgram);
}

// The device mode's options after the path; false on anything else.
bool ParseDeviceOptions(int argc, char** argv, gateway::LineOptions* options) {
  // A second --baud, a second --reopen-pty, or a --baud with no value after it matches neither
  // branch below and ends in the usage text.
  bool baud_given = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--reopen-pty" && !options->reopen_pty) {
      options->reopen_pty = true;
    } else if (arg == "--baud" && !baud_given && i + 1 < argc) {
      baud_given = true;
      ++i;
      // The number lands in options->baud before the list of speeds is consulted, so after false
      // the options may be half filled; main exits then without using them.
      if (!standin::ParseNumber(argv[i], 115200, &options->baud) ||
          !gateway::IsSupportedBaud(options->baud)) {
        fprintf(stderr, "%s: --baud %s: one of 300 1200 2400 4800 9600 19200 38400 57600 115200\n", kProgram,
                argv[i]);
        return false;
      }
    } else {
      PrintUsage(stderr);
      return false;
    }
  }
  return true;
}

// Stamps each line with local wall-clock time, while the limiter that calls this measures its
// intervals on the monotonic clock. Milliseconds are cut, not rounded: 45678901 ns gives 45,
// printed as 045.
void WriteLogLine(const std::string& line) {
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
  // Answered before anything else, wherever they stand.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help") return PrintUsage(stdout), 0;
    if (std::string_view(argv[i]) == "--version") return printf("%s %s\n", kProgram, QUELDRA_VERSION), 0;
  }
  gateway::LineOptions options;
  uint32_t number = 0;
  if (argc == 2 && standin::ParseNumber(argv[1], 65535, &number)) {
    options.port = static_cast<uint16_t>(number);
  } else if (argc >= 2 && argv[1][0] == '/') {
    options.device = argv[1];
    if (!ParseDeviceOptions(argc, argv, &options)) return kExitUsage;
  } else {
    PrintUsage(stderr);
    return kExitUsage;
  }

  std::string error;
  const std::optional<standin::Settings> settings = standin::ReadSettings(nullptr, &error);
  if (!settings) {
    fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return standin::kExitBadSetting;
  }
  standin::NtpTransport transport(*settings);
  options.zone = gateway::DescribeZone(getenv("TZ"), "/etc/localtime", time(nullptr));

  gateway::LogLimiter log(WriteLogLine, standin::HostMonotonicNs);
  gateway::Gateway gateway(
      [&](std::string_view computer, int64_t delivery_ns, TimeOfDayInfo* reply) {
        return transport.RequestTimeOfDay(computer, reply, delivery_ns);
      },
      [&](gateway::LogTopic topic, const std::string& line) { log.Log(topic, line); });
  gateway::PrepareSignals();
  return gateway::Serve(options, gateway, log);
}
