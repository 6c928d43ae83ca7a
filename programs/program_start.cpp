/*
 * Prints a bad setting's error and returns the status for the caller to exit with; builds the
 * network transport.
 */
#include "program_start.h"

#include <stdio.h>

#include "platform/ntp_transport.h"

int RefuseToRun(const char* program, const std::string& error) {
  fprintf(stderr, "%s: %s\n", program, error.c_str());
  return kExitBadSetting;
}

std::unique_ptr<standin::TimeTransport> MakeTransport(const standin::Settings& settings) {
  return std::make_unique<standin::NtpTransport>(settings);
}
