#include "timeclient/time_client.h"

#include <stdio.h>
#include <string.h>

#include "machine/bytes.h"

namespace {

// Fits a DOS screen: under 80 columns, so that no line wraps, and well under 25 lines.
void PrintUsage(const char* name) {
  printf(
      "\nUsage: %s server\n"
      "\n"
      "Asks the time server for its time of day and sets this computer's date and\n"
      "time from it, through the workstation's network redirector (on DOS: QREDIR).\n"
      "\n"
      "  server   the time server's computer name, 1 to 15 characters; \\\\server\n"
      "           may be written\n"
      "\n"
      "Errorlevels: 0 the time was set; 1 no server name; 2 the time could not be\n"
      "had (\"Error N\"); 3 the clock was not set; 4 the server name is too long.\n",
      name);
}

}  // namespace

int TimeClientMain(int argc, char** argv, const TimeClientCalls& calls) {
  if (argc < 2) {
    printf("\nTime Server Name Must be Specified\n");
    return kExitNoServerName;
  }
  const char* argument = argv[1];
  if (argument[0] == '/' && argument[1] == '?' && argument[2] == 0) {
    PrintUsage(calls.name);
    return kExitUsage;
  }
  const bool needs_prefix = argument[0] != '\\';
  if (strlen(argument) + (needs_prefix ? 2 : 0) >= kServerNameSize) {
    printf("\nTime Server Name Too Long\n");
    return kExitNameTooLong;
  }
  char name[kServerNameSize];
  strcpy(name, needs_prefix ? "\\\\" : "");
  strcat(name, argument);
  for (char* c = name; *c != 0; ++c) *c = UpperAscii(*c);

  printf("\nCalling %s\n", name);
  TimeOfDayInfo reply;
  uint16_t result;
  {
    machine::Mapping name_map(name, sizeof name);
    machine::Mapping reply_map(reply.bytes, sizeof reply.bytes);
    result = calls.net_remote_tod(name_map.At(), reply_map.At(), sizeof reply.bytes);
  }
  if (result != 0) {
    printf("\nError %d Trying to get the Time from %s\n", static_cast<int16_t>(result), name);
    return kExitRemoteFailed;
  }

  const DATETIME record = DateTimeFromReply(reply);
  result = calls.set_clock(&record);
  if (result != 0) {
    printf("\nTime And Date Not Set , error %d\n", static_cast<int16_t>(result));
    return kExitClockNotSet;
  }
  printf("\nTime Set\n");
  return kExitClockSet;
}
