/*
 * Checks and forms the server name, fetches the reply through one outward call, converts it and
 * passes the record to the other. Each failure returns its own status before later steps run.
 */
#include "timeclient/time_client.h"

#include <stdio.h>
#include <string.h>

#include "machine/bytes.h"

int TimeClientMain(int argc, char** argv, const TimeClientCalls& calls) {
  if (argc < 2) {
    printf("\nTime Server Name Must be Specified\n");
    return kExitNoServerName;
  }
  const char* argument = argv[1];
  const bool needs_prefix = argument[0] != '\\';
  // The count leaves out the terminator, so 21 characters is the limit: 19 bare letters plus the
  // prefix fit, 20 do not. The unbounded copies below rely on this check.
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
    // The block ends both mappings before the name is printed or the reply decoded.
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
